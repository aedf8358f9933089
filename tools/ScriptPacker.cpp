/*
 * Packs a folder tree into scripts.zip and writes a JSON list of its members beside it. Each file
 * is read whole, encrypted if signing is on, then scrambled if that is on, and deflated into the
 * archive; a reader has to undo these steps in reverse. The first failure ends the packing with
 * false, and the JSON is written only once the archive is in place.
 */
#include "tools/ScriptPacker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/lua/xxtea.h"
#include "platform/os/AtomicFileWriter.h"
#include "shell/base/base128.h"

namespace {

// Goes depth first and appends paths relative to root; rel is empty just for the top folder, which
// keeps a leading slash out of them. Folders that can't be opened and entries that can't be
// examined are passed over. stat follows symbolic links, so a link to a file is listed like a
// file.
void walk(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    std::string dirPath = rel.empty() ? root : root + "/" + rel;
    DIR* d = opendir(dirPath.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat((root + "/" + childRel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            walk(root, childRel, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(childRel);
    }
    closedir(d);
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    // An empty file succeeds with out empty: inserting no characters sets the fail bit on ss, not
    // on f.
    return !f.bad();
}

std::string jsonEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') o.push_back('\\');
        o.push_back(c);
    }
    return o;
}

}  // namespace

std::vector<std::string> listFilesRecursively(const std::string& dir) {
    std::vector<std::string> out;
    walk(dir, "", out);
    // readdir promises no order; sorting gives the same member order for the same tree, in the
    // archive and in the JSON.
    std::sort(out.begin(), out.end());
    return out;
}

bool packScripts(const std::string& srcDir, const std::string& outDir, const ScriptPackOptions& options,
                 std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // Checked up front because the encrypt call below passes a fixed key length of 6.
    if (options.sign && options.key.size() != 6) return fail("the signing key must have 6 characters");
    // Listed before the archive is begun, so this run's temporary file can't become a member even
    // if outDir lies inside srcDir.
    std::vector<std::string> files = listFilesRecursively(srcDir);
    // The result is ignored since the folder may exist already; if it can't be made, opening the
    // writer fails next.
    mkdir(outDir.c_str(), 0755);
    const std::string zipPath = outDir + "/scripts.zip";
    // The archive is written whole or not at all: minizip fills the writer's temporary file,
    // which the commit renames into place.
    nuvos::AtomicFileWriter zipWriter;
    if (!zipWriter.open(zipPath)) return fail("cannot create " + zipPath + ": " + zipWriter.errorText());
    const std::string tmpZip = zipWriter.writtenPath();
    zipFile zf = zipOpen(tmpZip.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return fail("cannot create " + tmpZip);
    bool ok = true;
    for (const std::string& member : files) {
        std::string bytes;
        if (!readFile(srcDir + "/" + member, bytes)) {
            ok = false;
            if (error) *error = "cannot read " + member;
            // Leaves the loop instead of returning, so that zipClose still releases zf.
            break;
        }
        if (options.sign && !bytes.empty()) {
            // The five-letter mark stays in plain text ahead of the encrypted bytes. Empty files
            // get neither mark nor encryption.
            bytes = "XXTEA" + xxtea::encrypt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                             reinterpret_cast<const unsigned char*>(options.key.data()), 6);
        }
        std::string stored = bytes;
        if (options.scramble && !bytes.empty()) {
            base128 scrambler;
            // Given the relative member name, so the place of srcDir on disk plays no part.
            scrambler.setFilePath(member.c_str());
            const char* text = scrambler.encodeBytes(bytes.data(), static_cast<unsigned>(bytes.size()));
            if (!text) {
                ok = false;
                if (error) *error = "cannot scramble " + member;
                break;
            }
            // Copied while scrambler still lives, and by its length, so a zero byte would not cut
            // it short.
            stored.assign(text, static_cast<size_t>(scrambler.encodedLength));
        }
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(zf, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zf, stored.data(), static_cast<unsigned>(stored.size())) != ZIP_OK ||
            zipCloseFileInZip(zf) != ZIP_OK) {
            ok = false;
            if (error) *error = "cannot write member " + member;
            break;
        }
    }
    // Closing writes the zip's central directory, so it has to succeed before the commit renames
    // the file.
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    if (!ok) return false;  // the writer removes the temporary file
    if (!zipWriter.commit()) return fail("cannot write " + zipPath + ": " + zipWriter.errorText());

    std::ostringstream json;
    json << "{\n  \"build\": \"" << static_cast<long long>(time(nullptr)) << "\",\n  \"members\": [";
    // The separator goes before each name but the first; an empty folder gives [].
    for (size_t i = 0; i < files.size(); ++i) json << (i ? ", " : "") << "\"" << jsonEscape(files[i]) << "\"";
    json << "]\n}\n";
    const std::string jsonPath = zipPath + ".json";
    const std::string text = json.str();
    if (!nuvos::writeFileAtomically(jsonPath, text.data(), text.size())) return fail("cannot write " + jsonPath);
    return true;
}
