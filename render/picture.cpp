// The picture itself, drawn with PLplot; builds without it have picture_unavailable.cpp.
#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "block_coefficients.h"
#include "host_values.h"
#include "output_file.h"
#include "plot.h"

namespace velostra::render {
namespace {

// Whether a drawn file ends as a whole picture of its type does: a PNG with its IEND chunk, an SVG
// with its closing tag.
bool pictureIsWhole(const std::string& path, const std::string& extension) {
    const std::string ending = extension == ".png" ? std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12) : "</svg>\n";
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
    if (size < static_cast<std::streamoff>(ending.size())) return false;
    std::string tail(ending.size(), '\0');
    f.seekg(size - static_cast<std::streamoff>(ending.size()));
    f.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return f && tail == ending;
}

}  // namespace

void drawPicture(const std::string& path, const ParameterSet& p, int sampleRate) {
    const std::string extension = std::filesystem::path(path).extension().string();
    // PLplot's own SVG device writes text as text, which the Cairo one turns into outlines.
    const char* device = extension == ".png" ? "pngcairo" : extension == ".svg" ? "svg" : nullptr;
    if (!device) throw std::runtime_error("'" + path + "' names no picture this can draw: use .png or .svg");
    const Curve transfer = transferCurve(p, sampleRate);
    const Curve response = highpassResponse(p, sampleRate);
    const Curve spectrum = sineSpectrum(p, sampleRate);

    // PLplot opens the file by name and exits the program when it cannot: it draws into the
    // temporary file, which exists by then, and only a finished picture takes the name.
    OutputFile file(path);
    const std::string drawn = file.pendingPath().empty() ? path : file.pendingPath();
    plsdev(device);
    plsfnam(drawn.c_str());
    plsetopt("geometry", "1100x1900");
    plscolbg(255, 255, 255);
    plscol0(1, 0, 0, 0);        // axes and text
    plscol0(2, 200, 30, 30);    // the effect
    plscol0(3, 150, 150, 150);  // references
    plinit();
    plssub(1, 4);
    const std::string settings = describeShown(p) + " at " + std::to_string(sampleRate) + " Hz";

    auto logs = [](const std::vector<double>& f) {
        std::vector<double> l(f.size());
        std::transform(f.begin(), f.end(), l.begin(), [](double v) { return std::log10(v); });
        return l;
    };

    plcol0(1);
    plenv(-1.5, 1.5, -1.5, 1.5, 1, 0);
    pllab("Input amplitude (full scale 1)", "Output amplitude", ("Transfer curve, highpass off: " + settings).c_str());
    const double neutral[] = {-1.5, 1.5};
    plcol0(3);
    plline(2, neutral, neutral);
    plmtex("t", -2.0, 0.03, 0.0, "grey: neutral, output = input");
    plcol0(2);
    plmtex("t", -3.5, 0.03, 0.0, "red: the effect");
    plcol0(2);
    plwidth(2);
    plline(static_cast<PLINT>(transfer.x.size()), transfer.x.data(), transfer.y.data());
    plwidth(1);

    // The same curve in dB against dB, from -60 dBFS up: how much a quiet passage gains or loses.
    plcol0(1);
    plenv(-60.0, 3.0, -60.0, 6.0, 0, 0);
    pllab("Input level (dBFS)", "Output level (dBFS)", "Transfer curve in dB, positive inputs");
    const Curve levels = transferCurveInDb(p, sampleRate);
    const double neutralDb[] = {-60.0, 3.0};
    plcol0(3);
    plline(2, neutralDb, neutralDb);
    plcol0(2);
    plwidth(2);
    plline(static_cast<PLINT>(levels.x.size()), levels.x.data(), levels.y.data());
    plwidth(1);

    plcol0(1);
    const double bottom =
        std::min(-60.0, std::floor(*std::min_element(response.y.begin(), response.y.end()) / 10) * 10);
    plenv(std::log10(response.x.front()), std::log10(response.x.back()), std::max(bottom, -120.0), 6.0, 0, 10);
    const double corner = highpassCorner(response);
    char responseTitle[96];
    if (std::isnan(corner)) {
        std::snprintf(responseTitle, sizeof responseTitle, "Highpass magnitude response: off");
    } else {
        std::snprintf(responseTitle, sizeof responseTitle, "Highpass magnitude response, corner (-3 dB) %.3g Hz",
                      corner);
    }
    pllab("Frequency (Hz)", "Gain (dB)", responseTitle);
    const std::vector<double> rf = logs(response.x);
    plcol0(2);
    plwidth(2);
    plline(static_cast<PLINT>(rf.size()), rf.data(), response.y.data());
    plwidth(1);

    plcol0(1);
    // Down to -130 dB: below, the single-precision transform's own rounding, not the effect.
    plenv(std::log10(20.0), std::log10(spectrum.x.back()), -130.0, 6.0, 0, 10);
    // A curve that distorts makes harmonics past Nyquist too; sampled, they fold back below it as
    // the lines between the harmonics.
    char spectrumTitle[160];
    const bool distorts = computeBlockCoefficients(p, static_cast<float>(sampleRate)).drive != 1.0;
    std::snprintf(
        spectrumTitle, sizeof spectrumTitle, "Spectrum of a 1 kHz sine at -6 dBFS: THD %.3g %%%s",
        100.0 * harmonicDistortion(spectrum, sampleRate),
        distorts ? ("; harmonics above " + std::to_string(sampleRate / 2000) + " kHz fold back").c_str() : "");
    pllab("Frequency (Hz)", "Level (dBFS)", spectrumTitle);
    const std::vector<double> sf = logs(spectrum.x);
    plcol0(2);
    plline(static_cast<PLINT>(sf.size()), sf.data(), spectrum.y.data());
    plend();
    // PLplot says nothing when its writes fail (a full disk): only a picture that ends as its type
    // ends takes the name.
    if (!file.pendingPath().empty() && !pictureIsWhole(drawn, extension)) {
        throw std::runtime_error("'" + path + "' did not come out whole; is the disk full?");
    }
    file.commit();
}

}  // namespace velostra::render
