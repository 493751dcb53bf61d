// drawPicture for builds without PLplot (Debian's arm64 PLplot cannot be installed beside the build
// machine's): --plot then says why instead of drawing.
#include <stdexcept>

#include "plot.h"

namespace velostra::render {

void drawPicture(const std::string&, const ParameterSet&, int) {
    throw std::runtime_error("this velostra-render draws no pictures: it was built without PLplot");
}

}  // namespace velostra::render
