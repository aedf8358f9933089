// nuv-pack SRC_DIR OUT_DIR [--sign] [--plain]
// Packs a script folder into OUT_DIR/scripts.zip and OUT_DIR/scripts.zip.json.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ScriptPacker.h"

#ifndef NUV_BUILD_SCRIPT_KEY
// The #ifndef lets the build supply its own key; this fallback has the six characters that signing
// expects.
#define NUV_BUILD_SCRIPT_KEY "nuvKey"
#endif

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SRC_DIR OUT_DIR [--sign] [--plain]\n", argv[0]);
        return 2;
    }
    ScriptPackOptions options;
    options.key = NUV_BUILD_SCRIPT_KEY;
    const char* envKey = getenv("NUV_SCRIPT_KEY");
    // strlen counts bytes, so a five-byte or empty value leaves the built-in key in place. The
    // null test must come first because getenv returns null for an unset variable.
    if (envKey && strlen(envKey) == 6) options.key = envKey;
    // Options start after the two folders, in any order; an unknown one ends the run before
    // packing starts.
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--sign") == 0)
            options.sign = true;
        else if (strcmp(argv[i], "--plain") == 0)
            options.scramble = false;
        else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::string error;
    // Exit status 1 means packing failed, while 2 is kept for command-line mistakes, so calling
    // scripts can tell them apart.
    if (!packScripts(argv[1], argv[2], options, &error)) {
        fprintf(stderr, "nuv-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
