#pragma once

#include <atomic>
#include <string>

#include "platform/httpserver/HttpServerApi.h"
#include "platform/os/AtomicFileWriter.h"

// One upload into the transfer file, streamed on the server thread that receives it: the body
// goes through an AtomicFileWriter into a fresh temporary file (mode 0600, never following a
// link) in the transfer folder and is renamed over "transferFile.tmp" only when it has arrived
// whole and every write has succeeded, so readers never see a partial file and a failed upload
// leaves the previous one. A "transferFile.tmp" that is not a regular file (a link, a pipe) is
// refused, never opened: the server thread neither blocks nor writes through it.
// Only one upload writes at a time: the slot is taken on construction and freed on
// destruction. Temporary files of uploads whose process was killed are removed before each
// upload (and when the server starts, see removeKilledUploads); a live process's stay.
class TransferFileUpload : public httpapi::HttpBodyReceiver {
public:
    // Takes the slot (see busy()) and, when it got it, opens the temporary file in `folder`
    // (<root>/belvanto/temp, created 0700 below an existing root); see errorText().
    TransferFileUpload(const std::string& folder, unsigned long long maxBytes, std::atomic<bool>* slot);
    // Removes a temporary file that was not published and frees the slot.
    ~TransferFileUpload() override;
    TransferFileUpload(const TransferFileUpload&) = delete;
    TransferFileUpload& operator=(const TransferFileUpload&) = delete;

    // Removes the temporary files that uploads of processes killed while storing left in
    // `folder` (the folder is not created; links below the root are not followed).
    static void removeKilledUploads(const std::string& folder);

    // Another upload holds the slot: nothing was opened.
    bool busy() const { return !ownsSlot_; }
    // Why the upload cannot be stored ("" when it can).
    const std::string& errorText() const { return error_; }

    bool onData(const char* data, std::size_t size) override;
    void onEnd(httpapi::ULONG result, httpapi::HttpResponse* response) override;

    // The POST reply body: {"command":"response","error":"<error, JSON-escaped>"}.
    static std::string replyText(const std::string& error);

private:
    std::atomic<bool>* slot_;
    bool ownsSlot_ = false;
    unsigned long long maxBytes_;
    nuvos::AtomicFileWriter file_;
    std::string error_;
};
