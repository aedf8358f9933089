#pragma once

#include <string>
#include <unordered_map>

namespace cocos2d {

class GLProgram;

// The shared programs by name: the engine's built-in shaders (made on first use, with the
// context current) and the programs scripts add.
class GLProgramCache {
public:
    static GLProgramCache* getInstance();
    // Releases every program (their GL names go with the context; call with it current).
    static void destroyInstance();

    // The program of that name, building a built-in one on first use; null for unknown names.
    GLProgram* getGLProgram(const std::string& name);
    void addGLProgram(GLProgram* program, const std::string& name);
    // Builds every built-in program now (true when all compiled).
    bool loadDefaultGLPrograms();
    void reloadDefaultGLPrograms();

private:
    GLProgramCache() = default;
    ~GLProgramCache();
    GLProgram* makeBuiltin(const std::string& name);

    std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace cocos2d
