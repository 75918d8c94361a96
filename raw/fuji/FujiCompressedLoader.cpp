// The loader of compressed Fuji data: it never throws; the decoder's failures become the
// decode's status, and the raw buffer keeps what was decoded.
#include <cstring>

#include "raw/core/DecoderError.h"
#include "raw/fuji/FujiCompressed.h"
#include "raw/loaders/Loaders.h"

namespace raw {

void fuji_compressed_load_raw(DecoderState& s) {
    XTransCompressed decoder(s.sensor_width, s.sensor_height, s.raw_buffer, s.xtrans_sensor_layout,
                             s.cfa_pattern);
    const uint64_t start = s.sensor_data_offset;
    const int read = decoder.parseHeader(s.input_file, s.sensor_data_offset);
    s.sensor_data_offset += uint64_t(read);
    if (read == XTransCompressed::kHeaderSize) {
        s.sensor_width = decoder.rawWidth();
        s.sensor_height = decoder.rawHeight();
        decoder.loadRaw();
    } else {
        set_decoder_message(s, "Could not read from RAF file");
    }
    if (decoder.error()) {
        const char* text = decoder.message() ? decoder.message() : kDamagedDataText;
        // A strip that ran out of its bytes: past the end of the file the road names the
        // truncation (the strips' sizes say how long the data are); inside it, the data are damaged.
        if (std::strcmp(text, XTransCompressed::kEofText) == 0) {
            const bool cut = decoder.dataEnd() > decoder.fileSize();
            if (cut) {
                s.input_ended = true;
                s.declared_data_start = start;
                s.declared_data_length = decoder.dataEnd() - start;
            }
            text = cut ? kDataErrorText : kDamagedDataText;
        }
        set_decoder_message(s, text);
    }
}

} // namespace raw
