// velostra-render: runs an audio file, or a built-in demo, through the effect.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "render_job.h"

namespace {

using velostra::render::RenderSettings;
using velostra::render::SampleFormat;

std::string defaultOutputPath(const std::string& input) {
    if (input.empty()) return "velostra-demo.wav";
    std::filesystem::path p(input);
    return (p.parent_path() / (p.stem().string() + "-velostra" + p.extension().string())).string();
}

// A bar on stderr, redrawn only when it changes, and only when someone is watching.
class ProgressBar {
public:
    void operator()(double fraction) {
        const int filled = static_cast<int>(fraction * kWidth);
        if (filled == shown_) return;
        shown_ = filled;
        std::fprintf(stderr, "\r[%-*.*s] %3d%%", kWidth, filled, kBar, static_cast<int>(fraction * 100));
        if (filled == kWidth) std::fputc('\n', stderr);
    }

private:
    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    int shown_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs an audio file through the Velostra density effect. Without an input file it "
                 "renders a built-in demo."};
    std::string input, output;
    RenderSettings settings;
    int sampleFormat = 32;
    const auto unit = CLI::Range(0.0f, 1.0f);
    app.add_option("input", input, "Mono or stereo audio file to process (omit for the demo)")->check(CLI::ExistingFile);
    app.add_option("-o,--out", output, "Where to write the result (default: beside the input, '-velostra' added)");
    app.add_option("--density", settings.density, "Density, 0..1 (shown as -1..4; 0.2 is neutral)")
        ->check(unit)->capture_default_str();
    app.add_option("--highpass", settings.highpass, "Highpass, 0..1")->check(unit)->capture_default_str();
    app.add_option("--output", settings.output, "Output level, 0..1")->check(unit)->capture_default_str();
    app.add_option("--dry-wet", settings.dryWet, "Dry/Wet, 0..1")->check(unit)->capture_default_str();
    app.add_option("--sample-format", sampleFormat, "32: single-precision path with dither; 64: double path")
        ->check(CLI::IsMember({32, 64}))->capture_default_str();
    app.add_option("--block", settings.blockFrames, "Frames per processing call")
        ->check(CLI::Range(1, 1 << 20))->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    settings.format = sampleFormat == 64 ? SampleFormat::kFloat64 : SampleFormat::kFloat32;
    if (output.empty()) output = defaultOutputPath(input);

    ProgressBar bar;
    velostra::render::Progress progress;
    if (isatty(STDERR_FILENO)) progress = std::ref(bar);
    try {
        velostra::render::renderFile(input, output, settings, progress);
    } catch (const std::exception& e) {
        std::cerr << "velostra-render: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Wrote " << std::filesystem::absolute(output).string() << "\n";
    return 0;
}
