// Writes the plug-in's LV2 description, velostra.ttl, with the control ports taken from the
// parameter table, so that the bundle and the binary cannot tell a host different things:
//   velostra_lv2_description OUTPUT
#include <cstdio>
#include <string>

#include "parameters.h"

namespace {

constexpr const char* kHead = R"(@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix foaf:  <http://xmlns.com/foaf/0.1/> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .

<urn:quillhaven:velostra>
	a lv2:Plugin , lv2:DistortionPlugin , doap:Project ;
	doap:name "Velostra" ;
	doap:license <http://opensource.org/licenses/MIT> ;
	doap:maintainer [
		a foaf:Person ;
		foaf:name "quillhaven"
	] ;
	lv2:minorVersion @MINOR@ ;
	lv2:microVersion @MICRO@ ;
	lv2:optionalFeature lv2:hardRTCapable ;
	rdfs:comment "Changes the density of a signal: a gentle highpass, then a sine-shaped saturator above neutral Density (0) or a one-minus-cosine expander below it, an output level and a dry/wet mix. The same sound as the Velostra VST." ;
	lv2:port )";

// The audio ports follow the controls; the binding numbers them the same way.
constexpr struct {
    const char* kind;
    const char* symbol;
    const char* name;
} kAudioPorts[] = {
    {"lv2:InputPort", "in_left", "Left In"},
    {"lv2:InputPort", "in_right", "Right In"},
    {"lv2:OutputPort", "out_left", "Left Out"},
    {"lv2:OutputPort", "out_right", "Right Out"},
};

// A Turtle decimal: "-1.0", not the integer "-1".
std::string decimal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velostra_lv2_description OUTPUT\n");
        return 2;
    }
    std::string ttl = kHead;
    // The release's minor and patch numbers (LV2 has no major one: a new major is a new URI).
    ttl.replace(ttl.find("@MINOR@"), 7, std::to_string(VELOSTRA_VERSION_MINOR));
    ttl.replace(ttl.find("@MICRO@"), 7, std::to_string(VELOSTRA_VERSION_PATCH));
    int index = 0;
    for (const velostra::ParameterInfo& p : velostra::kParameters) {
        // The shown value is the control's: Density on its -1..4 scale.
        const float shownDefault = velostra::shownValue(index, p.defaultValue);
        ttl += std::string(index ? " , " : "") + "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " +
               std::to_string(index) + " ;\n\t\tlv2:symbol \"" + p.symbol + "\" ;\n\t\tlv2:name \"" + p.name +
               "\" ;\n\t\trdfs:comment \"" + p.description + "\" ;\n\t\tlv2:default " + decimal(shownDefault) +
               " ;\n\t\tlv2:minimum " + decimal(p.shownMinimum) + " ;\n\t\tlv2:maximum " + decimal(p.shownMaximum) +
               (p.linearGain ? " ;\n\t\tunits:unit units:coef" : "") + "\n\t]";
        ++index;
    }
    for (const auto& a : kAudioPorts) {
        ttl += std::string(" , [\n\t\ta ") + a.kind + " , lv2:AudioPort ;\n\t\tlv2:index " + std::to_string(index++) +
               " ;\n\t\tlv2:symbol \"" + a.symbol + "\" ;\n\t\tlv2:name \"" + a.name + "\"\n\t]";
    }
    ttl += " .\n";
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fputs(ttl.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
