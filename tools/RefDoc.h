#pragma once

// The scripting reference (docs/reference.md): what the registered bindings report, and the
// refresh of the reference's generated blocks from it.
//
// The reference is Markdown. A class section is a heading "## <module>.<Class>" followed by a
// block "<!-- class <module>.<Class> -->" ... "<!-- end -->"; an entry is a heading
// "### <module>.<Class>:<method>" followed by "<!-- entry <module>.<Class>:<method> -->" ...
// "<!-- end -->"; a table is "<!-- table <key> -->" ... "<!-- end -->" under a heading of its own.
// What lies between the blocks is written by hand: the description after an entry's block,
// the argument names inside its form lines, the last column of a table row. Everything else
// of a block is generated and rewritten by the refresh.

#include <lua.hpp>
#include <string>
#include <vector>

namespace refdoc {

struct Form {
    std::vector<std::string> args;  // kind names ("?" for a type without one)
    int required = 0;               // the fewest arguments accepted
    std::string result;
};

struct Entry {
    std::string key;     // "nuv.SoundObject:startSound"
    std::string method;  // "startSound"
    std::string call;    // "instance", "static", "new", or "" for a hand-written binding
    bool overloaded = false;
    std::vector<Form> forms;
};

struct Class {
    std::string key;                 // "nuv.SoundObject"
    std::string luaType;             // "SoundObject"
    std::vector<std::string> bases;  // class keys, nearest first
    std::vector<Entry> entries;
};

struct TableRow {
    std::string key;
    std::vector<std::string> generated;  // the columns after the key, before the hand-written one
};

struct Table {
    std::string key;                  // "constants nuv", "messages"
    std::vector<std::string> header;  // every column, the hand-written one last
    std::vector<TableRow> rows;
};

struct Model {
    std::vector<Class> classes;
    std::vector<Table> tables;
};

// What the Lua state has registered: every class of every registered ClassSpec with the
// functions its class table holds (hand-written additions included), the number fields of the
// module nuv and of cc.ResolutionPolicy, and the posted-message codes with their texts.
Model collect(lua_State* L);

struct Result {
    std::string text;                   // the reference with its generated blocks refreshed
    std::vector<std::string> problems;  // one line per fault, naming the entry
};

// Refreshes the reference against the model. Sections keep their order; entries that are
// registered but missing are added (with no description) after their class's last entry,
// classes after the last class; entries, classes and rows that are not registered are dropped.
// Each of these, every block that changes, and every entry without a description or with an
// unnamed argument (or, for a hand-written binding, without its call form written) is a
// problem.
Result refresh(const std::string& reference, const Model& model);

}  // namespace refdoc
