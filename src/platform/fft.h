// The fast Fourier transform the machine's speaker builds its band-limited steps with
// (and the tone measurements of bench/ look at the sound with).
#pragma once

#include <complex>
#include <vector>

namespace heshbon::platform {

// In-place radix-2 FFT (inverse without the 1/n scaling); a.size() is a power of two.
void fft(std::vector<std::complex<double>>& a, bool inverse = false);

}  // namespace heshbon::platform
