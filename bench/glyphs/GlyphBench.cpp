// Glyphs rasterised and packed into a sheet per second, for a TrueType face (DejaVu Sans) and an
// ftf face holding the same outlines, at three sizes; the reference is FreeType doing for the
// same TrueType glyphs the font-engine work a sheet asks of it (each glyph loaded with
// FT_LOAD_MONOCHROME and rendered in place to an 8-bit grey bitmap), with nothing packed or
// copied, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cc/glyphs/GlyphFace.h"
#include "cc/glyphs/GlyphSheet.h"
#include "support/FtfFontBuilder.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The printable ASCII glyphs of DejaVu Sans.
std::vector<unsigned> asciiGlyphs(FT_Face face) {
    std::vector<unsigned> v;
    for (FT_ULong c = 33; c < 127; ++c) v.push_back(FT_Get_Char_Index(face, c));
    return v;
}

// An ftf font holding DejaVu's outlines of the given glyphs (glyph i + 1 of the new font is
// glyph list[i]), written to a temporary file.
std::string writeFtfCopy(const std::vector<unsigned>& list) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Face(lib, kDejaVu, 0, &face);
    ftftest::FontBuilder b;
    b.unitsPerEm = face->units_per_EM;
    b.ftfUnitsPerEm = face->units_per_EM;
    b.ftfShift = 11;
    b.ascender = face->ascender;
    b.descender = face->descender;
    b.originY = face->ascender;
    b.addOutlineGlyph(".notdef", 0, {});
    for (unsigned index : list) {
        FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE);
        const FT_Outline& o = face->glyph->outline;
        std::vector<ftftest::Contour> contours;
        int start = 0;
        for (int c = 0; c < o.n_contours; ++c) {
            ftftest::Contour contour;
            for (int p = start; p <= o.contours[c]; ++p)
                contour.push_back({int(o.points[p].x), int(o.points[p].y), (o.tags[p] & 1) != 0});
            start = o.contours[c] + 1;
            contours.push_back(contour);
        }
        b.addOutlineGlyph("g" + std::to_string(index), uint16_t(face->glyph->metrics.horiAdvance), contours);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    std::string path = "/tmp/bench_glyphs_ftf_copy.ttf";
    ftftest::Bytes bytes = b.build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

struct Fonts {
    std::vector<unsigned> ttGlyphs;
    std::vector<unsigned> ftfGlyphs;
    std::string ftfPath;
    Fonts() {
        FT_Library lib;
        FT_Init_FreeType(&lib);
        FT_Face face;
        FT_New_Face(lib, kDejaVu, 0, &face);
        ttGlyphs = asciiGlyphs(face);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        ftfPath = writeFtfCopy(ttGlyphs);
        for (unsigned i = 1; i <= ttGlyphs.size(); ++i) ftfGlyphs.push_back(i);
    }
};

const Fonts& fonts() {
    static Fonts f;
    return f;
}

void SheetOfFace(benchmark::State& state, const char* path, const std::vector<unsigned>& glyphs) {
    cocos2d::GlyphFace face(cocos2d::GlyphFace::Log::Engine);
    face.load(path, int(state.range(0)));
    cocos2d::GlyphSheet sheet;
    for (auto _ : state) {
        sheet.render(face, glyphs);
        benchmark::DoNotOptimize(sheet.pixels.data());
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations() * glyphs.size()), benchmark::Counter::kIsRate);
}

// The font-engine part of a sheet alone: the same load flag and render mode as the sheet's.
void BM_FreeTypeRender(benchmark::State& state) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Face(lib, kDejaVu, 0, &face);
    FT_Set_Char_Size(face, state.range(0) * 64, state.range(0) * 64, 96, 96);
    const auto& glyphs = fonts().ttGlyphs;
    for (auto _ : state) {
        for (unsigned g : glyphs) {
            if (FT_Load_Glyph(face, g, FT_LOAD_MONOCHROME) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations() * glyphs.size()), benchmark::Counter::kIsRate);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

void BM_TrueTypeSheet(benchmark::State& state) { SheetOfFace(state, kDejaVu, fonts().ttGlyphs); }
void BM_FtfSheet(benchmark::State& state) { SheetOfFace(state, fonts().ftfPath.c_str(), fonts().ftfGlyphs); }

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The console report, then each sheet's median and minimum time per round as a ratio of
// FreeType's of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate)
                times_[run.run_name.function_name + "/" + run.run_name.args + "_" + run.aggregate_name] =
                    run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto& out = GetOutputStream();
        for (int size : {12, 30, 72}) {
            for (const char* sheet : {"BM_TrueTypeSheet", "BM_FtfSheet"}) {
                out << sheet << "/" << size << " vs BM_FreeTypeRender/" << size << ":";
                for (const char* stat : {"median", "min"}) {
                    const std::string tail = "/" + std::to_string(size) + "_" + stat;
                    auto s = times_.find(sheet + tail), r = times_.find("BM_FreeTypeRender" + tail);
                    if (s != times_.end() && r != times_.end() && r->second > 0)
                        out << " " << stat << " " << s->second / r->second << "x";
                }
                out << "\n";
            }
        }
    }
    RatioReporter() : benchmark::ConsoleReporter(OO_None) {}
    static constexpr int kRepetitions = 15;

private:
    std::map<std::string, double> times_;
};

}  // namespace

// Every round of every benchmark runs in a random order among the others (random interleaving),
// so that the machine's changing load meets the reference and the sheets alike; the report gives
// the median and the minimum of the rounds.
int main(int argc, char** argv) {
    for (int size : {12, 30, 72}) {
        for (auto [name, fn] :
             {std::pair{"BM_FreeTypeRender", &BM_FreeTypeRender}, std::pair{"BM_TrueTypeSheet", &BM_TrueTypeSheet},
              std::pair{"BM_FtfSheet", &BM_FtfSheet}}) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(size)
                ->MinTime(0.2)
                ->Repetitions(RatioReporter::kRepetitions)
                ->ReportAggregatesOnly(true)
                ->ComputeStatistics("min", minimum);
        }
    }
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
