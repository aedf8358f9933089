// nuv-refdoc: checks the scripting reference against the bindings a real Lua state registers,
// or refreshes its generated blocks.
//
//   nuv-refdoc docs/reference.md            lists what is out of date; exit status 1 if anything
//   nuv-refdoc --update docs/reference.md   rewrites the generated blocks, adds missing entries
//   nuv-refdoc --print docs/reference.md    writes the refreshed reference to standard output

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bindings/NuvModule.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaStack.h"
#include "tools/RefDoc.h"

int main(int argc, char** argv) {
    std::string mode, path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--update") == 0 || std::strcmp(argv[i], "--print") == 0)
            mode = argv[i];
        else
            path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: nuv-refdoc [--update | --print] docs/reference.md\n");
        return 2;
    }
    std::string reference;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            reference = s.str();
        } else if (mode != "--update") {
            std::fprintf(stderr, "nuv-refdoc: cannot read %s\n", path.c_str());
            return 2;
        }
    }

    cocos2d::MainThread::init();
    cocos2d::LuaStack* stack = cocos2d::LuaStack::create();
    if (!stack) {
        std::fprintf(stderr, "nuv-refdoc: no Lua state\n");
        return 2;
    }
    registerNuvScriptModules(stack->getLuaState());
    const refdoc::Result result = refdoc::refresh(reference, refdoc::collect(stack->getLuaState()));
    stack->release();

    if (mode == "--print") {
        std::cout << result.text;
        return 0;
    }
    if (mode == "--update") {
        std::ofstream out(path, std::ios::binary);
        out << result.text;
        if (!out) {
            std::fprintf(stderr, "nuv-refdoc: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    for (const std::string& p : result.problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (mode == "--update") {
        std::fprintf(stderr, "nuv-refdoc: %s refreshed; %zu problems before the refresh\n", path.c_str(),
                     result.problems.size());
        return 0;
    }
    return result.problems.empty() ? 0 : 1;
}
