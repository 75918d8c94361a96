#pragma once
// The seven predictors of lossless JPEG (ITU-T T.81, table H.1), shared by every decoder of
// such data and by the encoder that writes test streams: a sample is its prediction plus the
// coded difference.
#include <cstdint>

// `a` is the sample to the left, `b` the one above, `c` the one above left. Selection values
// outside 1 to 7 predict 0.
inline int32_t LosslessJPEGPrediction(uint32_t predictor, int32_t a, int32_t b, int32_t c) {
    switch (predictor) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return c;
    case 4:
        return a + b - c;
    case 5:
        return a + ((b - c) >> 1);
    case 6:
        return b + ((a - c) >> 1);
    case 7:
        return (a + b) >> 1;
    default:
        return 0;
    }
}
