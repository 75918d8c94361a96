#pragma once
// Where the decoder command line writes: beside the input, under the input's name.
#include <map>
#include <string>
#include <string_view>

namespace tools {

struct OutputNaming {
    std::string_view extension; // with its dot: ".tiff", ".ppm", ".jpg"...
    bool thumbnail = false;     // inserts ".thumb" before the extension
    bool numbered = false;      // "-s all": the shot number, padded to raw_count - 1's width
    unsigned shot = 0;
    unsigned raw_count = 1;
};

// The input path with its extension (if the file name has one) replaced.
std::string output_name(std::string_view input, const OutputNaming& naming);

// The files one run has written and the input each came from. Two photos of one name stem
// (photo.KDC, photo.CRW) share an output name; the later one must not silently replace
// what the earlier one's development produced.
class WrittenOutputs {
  public:
    // The input whose output this run wrote under `name` (however the path is spelt), or
    // nullptr.
    const std::string* input_written_to(const std::string& name) const;
    void add(const std::string& name, std::string input);

  private:
    std::map<std::string, std::string> inputs_;
};

} // namespace tools
