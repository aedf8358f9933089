/*
 * Builds a model of the script API from a live Lua state and merges it into a hand-edited Markdown
 * reference. collect reads the registered class specs, the class tables in the Lua registry and
 * the constant tables, and gives plain data. refresh cuts the old text into chunks at its
 * headings, generates the marked blocks anew and carries over what people wrote: argument names,
 * table meanings and the text after each block. It touches no file; it returns the new text with a
 * list of problems, and an empty list means that the new text equals the old one.
 */
#include "tools/RefDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "engine/lua/LuaBinding.h"
#include "shell/base/CcGlobalPostedMessages.h"

namespace refdoc {

namespace {

// ---- Collecting ---------------------------------------------------------------------------

std::string classKey(const nuvb::ClassSpec& spec) {
    // Several specs may give the same key; collect merges their rows into one class. A null module
    // shows as "?".
    return std::string(spec.module ? spec.module : "?") + "." + spec.className;
}

std::string numberText(double v) {
    char buf[64];
    // Whole values below 1e20 print as plain digits, so 3.0 gives "3"; the rest get 17 significant
    // digits, enough to read the same double back, so 0.1 gives "0.10000000000000001". Infinity
    // passes the floor test but not the size test, and NaN fails the first.
    if (std::floor(v) == v && std::fabs(v) < 1e20)
        snprintf(buf, sizeof buf, "%.0f", v);
    else
        snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The number fields of the table on the stack top, sorted by name.
std::vector<TableRow> numberFields(lua_State* L) {
    std::vector<TableRow> rows;
    // A value that is no table, such as nil for an unset global, gives no rows. The value stays on
    // the stack in either case; the caller pops it.
    if (!lua_istable(L, -1)) return rows;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The key's type is checked before lua_tostring, which would turn a number key into a
        // string in place and confuse the next lua_next. lua_type also keeps out strings that
        // merely look like numbers.
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER)
            rows.push_back({lua_tostring(L, -2), {numberText(lua_tonumber(L, -1))}});
        // Drops the value and leaves the key, which lua_next needs to go on.
        lua_pop(L, 1);
    }
    // lua_next gives no fixed order, so without the sort the same state could produce a different
    // document.
    std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) { return a.key < b.key; });
    return rows;
}

// Without a row or its signature the entry keeps an empty call and no forms; entryBlock and
// refresh take the empty call as the sign of a hand-written binding.
Entry entryOf(const std::string& key, const char* method, const nuvb::MethodSpec* row, const std::string& luaType) {
    Entry e;
    e.key = key + ":" + method;
    e.method = method;
    if (!row || !row->signature) return e;
    const nuvb::Signature& sig = *row->signature;
    e.call = sig.call;
    e.overloaded = sig.overloaded;
    for (int i = 0; i < sig.formCount; ++i) {
        const nuvb::FormSignature& f = sig.forms[i];
        Form form;
        // A kind the signature leaves null becomes "?", which refresh reports as an unknown kind.
        for (int j = 0; j < f.count; ++j) form.args.push_back(f.args[j] ? f.args[j] : "?");
        form.required = f.required;
        // The result "new" stands for an object of the class itself and may be nil, hence the Lua
        // type with "?" added. It is still the Lua type here; collect turns it into the class key
        // at its end.
        form.result = !f.result ? "?" : std::strcmp(f.result, "new") == 0 ? luaType + "?" : f.result;
        e.forms.push_back(form);
    }
    return e;
}

// The functions of the class table (the registry metatable of the Lua type) that carry a
// binding's upvalues: its ClassSpec and the method name.
struct BoundFunction {
    std::string name;
    const nuvb::ClassSpec* spec;
    const char* namePointer;
};
std::vector<BoundFunction> boundFunctions(lua_State* L, const std::string& luaType,
                                          const std::set<const nuvb::ClassSpec*>& specs) {
    // Reads the metatable without calling anything in it and leaves the stack as it was. The order
    // of the result is that of lua_next, so callers must not rely on it.
    std::vector<BoundFunction> out;
    luaL_getmetatable(L, luaType.c_str());
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
                // An absolute index, so that it still means the function while upvalues are pushed
                // above it.
                const int fn = lua_gettop(L);
                const nuvb::ClassSpec* spec = nullptr;
                const char* namePointer = nullptr;
                // lua_getupvalue pushes nothing when the function has no such upvalue, so the pop
                // belongs inside the condition.
                if (lua_getupvalue(L, fn, 1)) {
                    if (lua_islightuserdata(L, -1)) spec = static_cast<const nuvb::ClassSpec*>(lua_touserdata(L, -1));
                    lua_pop(L, 1);
                }
                if (lua_getupvalue(L, fn, 2)) {
                    if (lua_islightuserdata(L, -1)) namePointer = static_cast<const char*>(lua_touserdata(L, -1));
                    lua_pop(L, 1);
                }
                // Any C function may carry a light userdata of its own, so the pointer counts as a
                // spec only when it is one of the registered ones. It is compared here, not
                // followed.
                if (spec && specs.count(spec)) out.push_back({lua_tostring(L, -2), spec, namePointer});
            }
            lua_pop(L, 1);
        }
    }
    // Takes off the metatable, or the nil pushed when the registry has none for this type.
    lua_pop(L, 1);
    return out;
}

}  // namespace

// Runs in passes that build on each other: group the specs by class key, find the bases, match
// rows with functions, rename the kinds, then read the tables. The Lua stack is left as it was
// found.
Model collect(lua_State* L) {
    Model model;
    const std::vector<const nuvb::ClassSpec*> specs = nuvb::registeredClasses(L);
    const std::set<const nuvb::ClassSpec*> specSet(specs.begin(), specs.end());
    std::map<std::string, std::string> keyByLuaType;
    std::map<std::string, std::string> baseByKey;
    // Keeps the classes in the order of their first registration; the maps alone would sort them
    // by name.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const nuvb::ClassSpec*>> specsByKey;
    for (const nuvb::ClassSpec* s : specs) {
        const std::string key = classKey(*s);
        if (!specsByKey.count(key)) order.push_back(key);
        specsByKey[key].push_back(s);
        // Links the Lua type name to the key scripts use. It must be filled for all specs before
        // bases and kinds are looked up, since a spec may name a type that is registered after it.
        keyByLuaType[s->luaType] = key;
    }
    // The base scripts see: the first named base that is a registered Lua type.
    for (const std::string& key : order)
        for (const nuvb::ClassSpec* s : specsByKey[key])
            if (s->baseLuaType && *s->baseLuaType && keyByLuaType.count(s->baseLuaType) && !baseByKey.count(key))
                baseByKey[key] = keyByLuaType[s->baseLuaType];

    for (const std::string& key : order) {
        const auto& classSpecs = specsByKey[key];
        Class c;
        c.key = key;
        // The first spec's Lua type speaks for the whole class: the functions are looked up in
        // that type's table.
        c.luaType = classSpecs.front()->luaType;
        // Follows the chain from the nearest base upwards: if A has base B and B has base C, A
        // gets B, C. The limit of 32 ends the walk should the bases form a circle.
        for (std::string b = baseByKey.count(key) ? baseByKey[key] : ""; !b.empty() && c.bases.size() < 32;
             b = baseByKey.count(b) ? baseByKey[b] : "")
            c.bases.push_back(b);
        const auto functions = boundFunctions(L, c.luaType, specSet);
        // Shared by all specs of the class, so that a method name gets one entry even when several
        // specs have a row for it.
        std::set<std::string> done;
        // Rows in their order, as far as the class table holds their functions.
        for (const nuvb::ClassSpec* s : classSpecs) {
            for (size_t i = 0; i < s->methodCount; ++i) {
                const nuvb::MethodSpec& row = s->methods[i];
                if (!row.name || done.count(row.name)) continue;
                for (const BoundFunction& f : functions) {
                    // The spec must match as well as the name: when two specs have a row of the
                    // same name, the entry takes its signature from the one whose function the
                    // class table really holds. A row without its function gives no entry.
                    if (f.name == row.name && f.spec == s) {
                        c.entries.push_back(entryOf(key, row.name, &row, c.luaType));
                        done.insert(row.name);
                        break;
                    }
                }
            }
        }
        // Functions attached by hand, by name.
        std::vector<std::string> extra;
        for (const BoundFunction& f : functions)
            if (!done.count(f.name)) extra.push_back(f.name);
        // These names come in lua_next's order, so they are sorted to keep the document stable.
        std::sort(extra.begin(), extra.end());
        for (const std::string& name : extra) c.entries.push_back(entryOf(key, name.c_str(), nullptr, c.luaType));
        model.classes.push_back(std::move(c));
    }

    // Object kinds name the class a script knows ("nuv.SignalBase?"), not the Lua type.
    for (Class& c : model.classes)
        for (Entry& e : c.entries)
            for (Form& f : e.forms) {
                // Takes off one closing "?", looks the rest up as a Lua type and puts the "?"
                // back. Kinds that are not registered Lua types stay as they are.
                auto rename = [&](std::string& kind) {
                    std::string bare = kind;
                    const bool optional = !bare.empty() && bare.back() == '?';
                    if (optional) bare.pop_back();
                    auto it = keyByLuaType.find(bare);
                    if (it != keyByLuaType.end()) kind = it->second + (optional ? "?" : "");
                };
                for (std::string& a : f.args) rename(a);
                rename(f.result);
            }

    // The first string is the key the document's opening comment must carry. The last column,
    // "Meaning", is written by hand, so the rows hold values just for the columns between the name
    // and it.
    Table nuvConstants{"constants nuv", {"Name", "Value", "Meaning"}, {}};
    lua_getglobal(L, "nuv");
    nuvConstants.rows = numberFields(L);
    lua_pop(L, 1);
    model.tables.push_back(nuvConstants);

    Table policies{"constants cc.ResolutionPolicy", {"Name", "Value", "Meaning"}, {}};
    lua_getglobal(L, "cc");
    // lua_getfield on nil would raise a Lua error, so without a cc table the policies simply stay
    // empty.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "ResolutionPolicy");
        policies.rows = numberFields(L);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    model.tables.push_back(policies);

    Table messages{"messages", {"Code", "Logged as", "Meaning"}, {}};
    // Codes without a format get a row too, so the table runs through the codes from 0 without a
    // gap.
    for (int code = 0; code < eNoOfPostedMessageCodes; ++code) {
        const char* format = CcGlobal::postedMessageFormat(code);
        messages.rows.push_back({std::to_string(code), {format ? format : "undefined message %i"}});
    }
    model.tables.push_back(messages);
    return model;
}

// ---- Refreshing ---------------------------------------------------------------------------

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The line ends are lost here, and with them whether the last line had one; the comparison at the
// end of refresh still notices that.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Closes blocks of each kind. Blocks cannot nest: the first such line after an opening comment
// ends the block.
const char kEnd[] = "<!-- end -->";

// One heading with the lines up to the next heading. When kind is "", heading and body are written
// back unchanged; otherwise the block is replaced and the text around it comes from lead and rest.
struct Chunk {
    std::string heading;  // "" for the text before the first heading
    std::vector<std::string> body;
    std::string kind;  // "class", "entry", "table" or ""
    std::string key;
    std::vector<std::string> lead;   // a table's text before its opening comment
    std::vector<std::string> block;  // the lines between the opening comment and kEnd
    std::vector<std::string> rest;   // the lines after kEnd (or the whole body)
};

// Splits at headings outside code fences; finds each chunk's block.
std::vector<Chunk> parse(const std::string& text) {
    // Starts with one chunk without a heading, so text before the first heading has a place and
    // back() is valid from the first line on.
    std::vector<Chunk> chunks(1);
    bool fence = false;
    for (const std::string& line : splitLines(text)) {
        // Inside a fence a line such as "# comment" belongs to the code example and must not start
        // a chunk.
        if (line.rfind("```", 0) == 0) fence = !fence;
        // A heading of whatever level starts a chunk, so a subheading within a description ends
        // the entry's rest and becomes free text of its own.
        if (!fence && line.rfind("#", 0) == 0) {
            chunks.emplace_back();
            chunks.back().heading = line;
        } else {
            chunks.back().body.push_back(line);
        }
    }
    for (Chunk& c : chunks) {
        c.rest = c.body;
        size_t i = 0;
        while (i < c.body.size() && trim(c.body[i]).empty()) ++i;
        // A table may follow text of its own; a class or entry block comes first.
        size_t table = i;
        while (table < c.body.size() && trim(c.body[table]).rfind("<!-- table ", 0) != 0) ++table;
        for (const char* kind : {"class", "entry", "table"}) {
            const size_t at = std::strcmp(kind, "table") == 0 ? table : i;
            if (at >= c.body.size()) continue;
            const std::string first = trim(c.body[at]);
            const std::string open = std::string("<!-- ") + kind + " ";
            // The length check keeps the two markers from sharing a space: "<!-- class -->" has 14
            // characters and matches both ends, but 15 are needed, and the key length below would
            // wrap around (14 - 11 - 4).
            if (first.rfind(open, 0) != 0 || first.size() < open.size() + 4 ||
                first.compare(first.size() - 4, 4, " -->") != 0)
                continue;
            size_t end = at + 1;
            while (end < c.body.size() && trim(c.body[end]) != kEnd) ++end;
            if (end == c.body.size()) break;  // no end: the chunk is free text
            c.kind = kind;
            // In "<!-- class nuv.X -->" the opening takes 11 of 20 characters and the closing 4,
            // which leaves the 5 of "nuv.X".
            c.key = trim(first.substr(open.size(), first.size() - open.size() - 4));
            c.lead.assign(c.body.begin(), c.body.begin() + static_cast<long>(at));
            c.block.assign(c.body.begin() + static_cast<long>(at) + 1, c.body.begin() + static_cast<long>(end));
            c.rest.assign(c.body.begin() + static_cast<long>(end) + 1, c.body.end());
            break;
        }
    }
    return chunks;
}

// GitHub's anchor of a heading text.
std::string anchor(const std::string& heading) {
    // Letters become lower case, spaces become "-" and other punctuation goes: "nuv.SoundObject"
    // gives "nuvsoundobject". The casts are needed because the character functions are undefined
    // for negative values.
    std::string a;
    for (char ch : heading) {
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')
            a += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        else if (ch == ' ')
            a += '-';
    }
    return a;
}

std::string countsText(const Entry& e) {
    // The union of the counts the forms accept, sorted and without duplicates. A form with one
    // optional argument and one with three required ones give 0, 1, 3 and the text "0, 1 or 3
    // arguments".
    std::set<int> counts;
    for (const Form& f : e.forms)
        for (int n = f.required; n <= static_cast<int>(f.args.size()); ++n) counts.insert(n);
    std::vector<int> c(counts.begin(), counts.end());
    auto word = [](int n) { return std::to_string(n); };
    if (c.empty()) return "";
    if (c.size() == 1) return c[0] == 0 ? "no arguments" : word(c[0]) + (c[0] == 1 ? " argument" : " arguments");
    // The counts are distinct and sorted, so they have no gap exactly when last - first + 1 equals
    // their number. Two counts read "1 or 2 arguments", three in a row "1 to 3 arguments".
    if (c.back() - c.front() + 1 == static_cast<int>(c.size()) && c.size() > 2)
        return word(c.front()) + " to " + word(c.back()) + " arguments";
    std::string s;
    for (size_t i = 0; i < c.size(); ++i) {
        if (i) s += i + 1 == c.size() ? " or " : ", ";
        s += word(c[i]);
    }
    return s + " arguments";
}

// The argument names of an entry block's form lines: lines "- `name(a: k, [b: k])` ...".
std::vector<std::vector<std::string>> formNames(const std::vector<std::string>& block) {
    // Reads back the lines entryBlock writes, so the two must change together. The outer index is
    // the form's position, the inner one the argument's.
    std::vector<std::vector<std::string>> names;
    for (const std::string& raw : block) {
        const std::string line = trim(raw);
        if (line.rfind("- `", 0) != 0) continue;
        const size_t open = line.find('(');
        // Looks for the bracket with the backtick behind it, so that a ")" within a kind does not
        // end the list.
        const size_t close = line.find(")`");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::vector<std::string> list;
        std::string inner = line.substr(open + 1, close - open - 1);
        size_t pos = 0;
        // A form without arguments skips the loop but still adds an empty list below, which keeps
        // the later forms at their positions.
        while (pos <= inner.size() && !inner.empty()) {
            size_t comma = inner.find(", ", pos);
            std::string arg = inner.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (!arg.empty() && arg.front() == '[') arg.erase(0, 1);
            const size_t colon = arg.find(':');
            // For "a: number, [b: string]" this gives "a" and "b"; the closing "]" is cut off with
            // the kind. An argument without a colon adds an empty name, so that those after it
            // keep their index.
            list.push_back(trim(colon == std::string::npos ? std::string() : arg.substr(0, colon)));
            if (comma == std::string::npos) break;
            pos = comma + 2;
        }
        names.push_back(list);
    }
    return names;
}

bool validName(const std::string& n) {
    if (n.empty()) return false;
    for (char ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return false;
    // The placeholders entryBlock writes ("arg1", "arg2") do not count as names, so an argument is
    // reported on each run until someone names it. "args" is accepted, since no digit follows
    // "arg".
    return !(n.size() >= 4 && n.compare(0, 3, "arg") == 0 && std::isdigit(static_cast<unsigned char>(n[3])));
}

// The generated lines of an entry; *unnamed is set when an argument has no name yet.
std::vector<std::string> entryBlock(const Entry& e, const std::vector<std::vector<std::string>>& names, bool* unnamed) {
    std::vector<std::string> out;
    if (e.call.empty()) {
        out.push_back("- hand-written binding: its forms, kinds and result are given below");
        return out;
    }
    std::string head = e.call == "new" ? "- constructor" : "- " + e.call + " method";
    head += ", " + countsText(e);
    if (e.forms.size() > 1) head += e.overloaded ? "; forms tried in order" : "; one form per argument count";
    out.push_back(head);
    for (size_t i = 0; i < e.forms.size(); ++i) {
        const Form& f = e.forms[i];
        std::string sig = "- `" + e.method + "(";
        for (size_t j = 0; j < f.args.size(); ++j) {
            // Names are matched by position, not by kind: if the forms or arguments change their
            // order, the old names stay at the old places and need a look. New positions start
            // without a name.
            std::string name = i < names.size() && j < names[i].size() ? names[i][j] : "";
            if (!validName(name)) {
                *unnamed = true;
                name = "arg" + std::to_string(j + 1);
            }
            // With required = 1, index 0 is written plain and index 1 in brackets: "name(a:
            // number, [b: number])".
            const bool optional = static_cast<int>(j) >= f.required;
            if (j) sig += ", ";
            sig += (optional ? "[" : "") + name + ": " + f.args[j] + (optional ? "]" : "");
        }
        sig += ")` → `" + f.result + "`";
        out.push_back(sig);
    }
    return out;
}

// The links point at the "## " headings refresh writes for the classes, so heading and anchor must
// be made from the same key.
std::vector<std::string> classBlock(const Class& c) {
    std::string line = "Lua type `" + c.luaType + "`; base: ";
    if (c.bases.empty()) line += "none";
    for (size_t i = 0; i < c.bases.size(); ++i)
        line += (i ? " → " : "") + std::string("[") + c.bases[i] + "](#" + anchor(c.bases[i]) + ")";
    line += ".";
    return {line};
}

std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells;
    // The outer bars are taken off first, else each row would get an empty cell at both ends. The
    // result has at least one cell, even for an empty line.
    std::string s = trim(line);
    if (!s.empty() && s.front() == '|') s.erase(0, 1);
    if (!s.empty() && s.back() == '|') s.pop_back();
    size_t pos = 0;
    while (true) {
        size_t bar = s.find('|', pos);
        cells.push_back(trim(s.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos)));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return cells;
}

std::string unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
    return s;
}

// The table's rows in the document's order, new rows after them; problems for rows that are
// not registered, that are new, or that have no meaning written.
std::vector<std::string> tableBlock(const Table& t, const std::vector<std::string>& old,
                                    std::vector<std::string>* problems) {
    std::map<std::string, std::string> hand;
    std::vector<std::string> docOrder;
    // The first two lines are the header and the rule below it. For a new table old is empty and
    // the loop does not run.
    for (size_t i = 2; i < old.size(); ++i) {
        const auto cells = splitCells(old[i]);
        if (cells.empty() || trim(old[i]).empty()) continue;
        const std::string key = unquote(cells.front());
        // With three columns a row needs three cells to have a meaning. In a row cut down to "|
        // `K` | `1` |" the last cell is a generated value and must not be taken for one.
        hand[key] = cells.size() > t.header.size() - 1 ? cells.back() : "";
        docOrder.push_back(key);
    }
    std::map<std::string, const TableRow*> rows;
    for (const TableRow& r : t.rows) rows[r.key] = &r;
    std::vector<std::string> out;
    std::string header = "|", rule = "|";
    for (const std::string& h : t.header) {
        header += " " + h + " |";
        rule += " --- |";
    }
    out.push_back(header);
    out.push_back(rule);
    auto emit = [&](const TableRow& r) {
        std::string line = "| `" + r.key + "` |";
        for (const std::string& g : r.generated) line += " `" + g + "` |";
        const std::string meaning = hand.count(r.key) ? hand[r.key] : "";
        if (meaning.empty()) problems->push_back("no description: " + t.key + " " + r.key);
        out.push_back(line + (meaning.empty() ? "" : " " + meaning) + " |");
    };
    std::set<std::string> done;
    for (const std::string& key : docOrder) {
        // The row is left out of the new table, and its written meaning goes with it; the problem
        // line is the trace that remains.
        if (!rows.count(key)) {
            problems->push_back("not registered: " + t.key + " " + key);
            continue;
        }
        // A key listed twice is written once, at its first place, with the meaning of its last
        // row, since hand keeps the later one.
        if (done.insert(key).second) emit(*rows[key]);
    }
    for (const TableRow& r : t.rows)
        if (!done.count(r.key)) {
            // A new row is reported here and again by emit for its empty meaning.
            problems->push_back("missing: " + t.key + " " + r.key);
            emit(r);
        }
    return out;
}

std::string joinedText(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

bool hasText(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (!trim(l).empty()) return true;
    return false;
}

}  // namespace

// One pass over the chunks in document order writes the new text; additions are slipped in after
// the chunk they belong to. Problems do not stop it, so the text is complete even when the list is
// long. The maps point into model and chunks, which must not change meanwhile.
Result refresh(const std::string& reference, const Model& model) {
    Result result;
    auto& problems = result.problems;
    const std::vector<Chunk> chunks = parse(reference);

    std::map<std::string, const Class*> classes;
    std::map<std::string, const Entry*> entries;
    std::map<std::string, const Table*> tables;
    for (const Class& c : model.classes) {
        classes[c.key] = &c;
        for (const Entry& e : c.entries) entries[e.key] = &e;
    }
    for (const Table& t : model.tables) tables[t.key] = &t;

    // Where each class ends in the document (its last class or entry chunk), and where the
    // classes end.
    std::map<std::string, size_t> lastOfClass;
    // The chunk count means that no registered class was found; no loop index can equal it, and
    // the check after the main loop relies on that.
    size_t lastClassChunk = chunks.size();
    std::set<std::string> inDocument;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.kind != "class" && c.kind != "entry") continue;
        // An entry key is the class key, a colon and the method: "nuv.X:foo" belongs to "nuv.X".
        const std::string cls = c.kind == "class" ? c.key : c.key.substr(0, c.key.find(':'));
        if (classes.count(cls)) {
            lastOfClass[cls] = i;
            lastClassChunk = i;
        }
        // Holds class and entry keys alike; what is not in it is added as new.
        inDocument.insert(c.key);
    }

    std::vector<std::string> out;
    // A section's heading and block, then its hand-written rest (a blank line for a new one);
    // problems for a block that changed, a section that is new and a rest with no text.
    auto emitSection = [&](const std::string& heading, const std::string& kind, const std::string& key,
                           const std::vector<std::string>& block, const Chunk* old, const std::string& missing) {
        // The heading is generated too, so an edited one is reported and replaced just like a
        // changed block.
        if (old && (block != old->block || heading != old->heading)) problems.push_back("out of date: " + key);
        if (!old) problems.push_back("missing: " + missing);
        if (old && !hasText(old->rest)) problems.push_back("no description: " + key);
        out.push_back(heading);
        out.push_back("<!-- " + kind + " " + key + " -->");
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(kEnd);
        if (old)
            out.insert(out.end(), old->rest.begin(), old->rest.end());
        else
            out.push_back("");
    };
    auto emitEntry = [&](const Entry& e, const Chunk* old) {
        bool unnamed = false;
        const auto block =
            entryBlock(e, old ? formNames(old->block) : std::vector<std::vector<std::string>>{}, &unnamed);
        // The names in block were read from the old block just before, which is how they survive
        // the new generation.
        emitSection("### " + e.key, "entry", e.key, block, old, e.key + " has no reference entry");
        if (unnamed) problems.push_back("unnamed argument: " + e.key);
        // A hand-written binding's description gives its call form.
        if (e.call.empty() && old && joinedText(old->rest).find(e.method + "(") == std::string::npos)
            problems.push_back("no call form written: " + e.key);
        for (const Form& f : e.forms)
            for (const std::string& a : f.args)
                if (a == "?") problems.push_back("unknown kind: " + e.key);
    };
    auto emitMissingEntries = [&](const Class& c) {
        for (const Entry& e : c.entries)
            if (!inDocument.count(e.key)) emitEntry(e, nullptr);
    };
    auto emitClass = [&](const Class& c, const Chunk* old) {
        emitSection("## " + c.key, "class", c.key, classBlock(c), old, "class " + c.key + " has no reference section");
    };
    auto emitNewClasses = [&] {
        for (const Class& c : model.classes) {
            if (inDocument.count(c.key)) continue;
            emitClass(c, nullptr);
            emitMissingEntries(c);
        }
    };

    std::set<std::string> seenTables;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        // A class or entry that is no longer registered is left out with its description and
        // reported.
        if (c.kind == "class") {
            if (classes.count(c.key))
                emitClass(*classes[c.key], &c);
            else
                problems.push_back("not registered: class " + c.key);
        } else if (c.kind == "entry") {
            if (entries.count(c.key))
                emitEntry(*entries[c.key], &c);
            else
                problems.push_back("not registered: " + c.key + " (the reference names it)");
        } else if (c.kind == "table" && tables.count(c.key)) {
            seenTables.insert(c.key);
            if (!c.heading.empty()) out.push_back(c.heading);
            out.insert(out.end(), c.lead.begin(), c.lead.end());
            out.push_back("<!-- table " + c.key + " -->");
            const auto block = tableBlock(*tables[c.key], c.block, &problems);
            if (block != c.block) problems.push_back("out of date: table " + c.key);
            out.insert(out.end(), block.begin(), block.end());
            out.push_back(kEnd);
            out.insert(out.end(), c.rest.begin(), c.rest.end());
        } else {
            // Unlike a class or entry, an unknown table is kept as it stands, since its chunk may
            // hold other text as well.
            if (c.kind == "table") problems.push_back("not registered: table " + c.key);
            if (!c.heading.empty()) out.push_back(c.heading);
            out.insert(out.end(), c.body.begin(), c.body.end());
        }
        // A chunk belongs to one class at most, so at most one class gets its missing entries
        // here. This must come before the new classes: otherwise the entries would land below
        // another class's heading.
        for (const auto& [cls, last] : lastOfClass)
            if (last == i) emitMissingEntries(*classes[cls]);
        if (i == lastClassChunk) emitNewClasses();
    }
    // Without a known class in the document the new ones go to the end.
    if (lastClassChunk == chunks.size()) emitNewClasses();
    for (const Table& t : model.tables) {
        if (seenTables.count(t.key)) continue;
        problems.push_back("missing: table " + t.key);
        out.push_back("<!-- table " + t.key + " -->");
        // With no old lines, each row is reported as missing and as having no description.
        const auto block = tableBlock(t, {}, &problems);
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(kEnd);
        out.push_back("");
    }

    for (const std::string& line : out) result.text += line + "\n";
    // Catches what the comparisons of single blocks do not see, such as blank lines between a
    // heading and its opening comment, which are not written back, or a missing newline at the end
    // of the file.
    if (problems.empty() && result.text != reference) problems.push_back("out of date: the reference's layout");
    return result;
}

}  // namespace refdoc
