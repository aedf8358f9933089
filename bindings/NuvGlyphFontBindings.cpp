#include <cmath>
#include <vector>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "cc/glyphs/MusicFont.h"
#include "cc/glyphs/TtfFont.h"
#include "engine/CCSprite.h"

// Lua classes of glyph fonts: MusicFont and TtfFont share their forms; each binding calls its
// own class's operation.

namespace nuvb {
namespace detail {

// A list of character codes: the entries 1 to #t of a table; entries that are numbers are
// truncated toward zero (numbers no int holds are skipped, as are entries of other types).
template <>
struct ArgKind<std::vector<int>> {
    using storage = std::vector<int>;
    static bool get(lua_State* L, int lo, storage* out) {
        if (!lua_istable(L, lo)) return false;
        const size_t n = lua_objlen(L, lo);
        out->clear();
        out->reserve(n < 4096 ? n : 4096);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, lo, int(i));
            if (lua_type(L, -1) == LUA_TNUMBER) {
                const double v = std::trunc(lua_tonumber(L, -1));
                if (v >= -2147483648.0 && v <= 2147483647.0) out->push_back(static_cast<int>(v));
            }
            lua_pop(L, 1);
        }
        return true;
    }
};

template <>
struct ArgName<std::vector<int>> {
    static constexpr const char* value = "{int}";
};

}  // namespace detail
}  // namespace nuvb

namespace {

using cocos2d::MusicFont;
using cocos2d::TtfFont;

// The size arrives as an unsigned integer (the low 32 bits of the number) and reaches the
// operation's int parameter as those bits.
template <class Font>
bool loadFace(Font* font, const char* path, unsigned int size) {
    return font->loadTtfFontFace(path, static_cast<int>(size));
}

template <class Font>
cocos2d::Texture2D* packGlyphs(Font* font, int size, std::vector<int> charCodes) {
    return font->createQuadsAndTextureForSizeAndGlyphs(size, std::move(charCodes));
}

}  // namespace

int lua_register_nuv_MusicFont(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRef<0, &nuvb::make<MusicFont>>},
        {"create", nuvb::Static<&MusicFont::create>},
        {"loadTtfFontFace", nuvb::Method<&loadFace<MusicFont>>},
        {"fillInCharToIndexArray", nuvb::Method<&MusicFont::fillInCharToIndexArray>},
        {"createQuadsAndTextureForSizeAndGlyphs", nuvb::Method<&packGlyphs<MusicFont>>},
        {"getTextureForFontSize", nuvb::Method<&MusicFont::getTextureForFontSize>},
        {"getRectForGlyph", nuvb::Method<&MusicFont::getRectForGlyph>},
    };
    static const nuvb::ClassSpec spec{"MusicFont", "cc.MusicFont",         "cc.Texture2D", typeid(MusicFont).name(),
                                      methods,     nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_TtfFont(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewRef<0, &nuvb::make<TtfFont>>},
        {"create", nuvb::Static<&TtfFont::create>},
        {"loadTtfFontFace", nuvb::Method<&loadFace<TtfFont>>},
        {"fillInCharToIndexArray", nuvb::Method<&TtfFont::fillInCharToIndexArray>},
        {"createQuadsAndTextureForSizeAndGlyphs", nuvb::Method<&packGlyphs<TtfFont>>},
        {"getTextureForFontSize", nuvb::Method<&TtfFont::getTextureForFontSize>},
        {"getRectForGlyph", nuvb::Method<&TtfFont::getRectForGlyph>},
        {"makeSprite", nuvb::Method<&TtfFont::makeSprite>},
    };
    static const nuvb::ClassSpec spec{"TtfFont", "cc.TtfFont",           "cc.Texture2D", typeid(TtfFont).name(),
                                      methods,   nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}
