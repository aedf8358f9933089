/*
 * Opens a blocking TCP connection, writes raw request bytes and parses what comes back into an
 * HttpReply. Received bytes gather in one buffer that outlives a single read, so when several
 * responses arrive together each read takes its own from the front and leaves the rest for the
 * next. Replies therefore have to be read in the order of their requests. A HEAD request must be
 * announced to the read, because its response can name a length without carrying a body. A reply
 * cut short comes back with complete false and whatever was parsed until then.
 */
#pragma once

// A raw HTTP/1.1 client on POSIX sockets for the server tests: it sends exactly the bytes it is
// given, so malformed and partial requests can be made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

struct HttpReply {
    bool complete = false;  // a whole response was read
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool has(const std::string& name) const { return headers.count(name) != 0; }
    // An absent header and an empty one both give an empty string; has() tells them apart.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class LoopbackClient {
public:
    // Connects to address:port (IPv4 or IPv6 text); connected() tells whether it worked.
    LoopbackClient(const char* address, unsigned short port) {
        // sockaddr_storage is large enough and aligned for either address family, so one connect
        // call below serves both.
        sockaddr_storage storage{};
        socklen_t length = 0;
        int family = AF_INET;
        // A colon occurs in IPv6 text but not in dotted IPv4 text, so it decides the family.
        if (std::strchr(address, ':') != nullptr) {
            family = AF_INET6;
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(port);
            inet_pton(AF_INET6, address, &a6->sin6_addr);
            length = sizeof *a6;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(port);
            inet_pton(AF_INET, address, &a4->sin_addr);
            length = sizeof *a4;
        }
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        timeval tv{10, 0};  // a server fault fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
            // errno is saved before close, which may overwrite it.
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    explicit LoopbackClient(unsigned short port) : LoopbackClient("127.0.0.1", port) {}
    ~LoopbackClient() { close(); }
    // The object owns the descriptor; a copy would close the same number twice.
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int connectError() const { return error_; }

    bool send(const std::string& bytes) {
        std::size_t done = 0;
        // The kernel may accept only part of the bytes, so the rest is offered again from where it
        // stopped.
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
            // SIGPIPE would kill the test process.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one response. 1xx responses are returned too when `interim` is true, else skipped.
    HttpReply read(bool headRequest = false, bool interim = false) {
        for (;;) {
            HttpReply reply;
            std::size_t end;
            while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
                if (!fill()) return reply;
            std::string head = buffer_.substr(0, end);
            // The blank line goes with the head, so the buffer now starts at the body.
            buffer_.erase(0, end + 4);
            // The shortest accepted head is "HTTP/1.1 200", 12 characters, with the status code at
            // offset 9.
            if (head.compare(0, 5, "HTTP/") != 0 || head.size() < 12) return reply;
            reply.status = std::atoi(head.c_str() + 9);
            std::size_t pos = head.find("\r\n");
            // pos stands on the line break before the header line being cut out. With "HTTP/1.1
            // 200 OK" it starts at 15, so the first header begins at 17.
            while (pos != std::string::npos) {
                std::size_t next = head.find("\r\n", pos + 2);
                std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
                std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    std::size_t v = line.find_first_not_of(' ', colon + 1);
                    // A repeated header name overwrites the earlier value, so the last one is
                    // kept.
                    reply.headers[name] = v == std::string::npos ? "" : line.substr(v);
                }
                pos = next;
            }
            if (reply.status >= 100 && reply.status < 200) {
                if (interim) {
                    reply.complete = true;
                    return reply;
                }
                // The final response follows the skipped interim one, possibly already in the
                // buffer.
                continue;
            }
            // These responses have no body even when a content-length is given; waiting for one
            // would run into the timeout.
            if (headRequest || reply.status == 204 || reply.status == 304) {
                reply.complete = true;
                return reply;
            }
            if (reply.has("content-length")) {
                std::size_t length = std::stoul(reply.header("content-length"));
                while (buffer_.size() < length)
                    if (!fill()) return reply;
                reply.body = buffer_.substr(0, length);
                // Bytes past the length belong to the next response and stay in the buffer.
                buffer_.erase(0, length);
                reply.complete = true;
                return reply;
            }
            // Without a length the body is all that can still be received, stored as it came.
            while (fill()) {
            }
            reply.body = buffer_;
            buffer_.clear();
            reply.complete = true;
            return reply;
        }
    }

    HttpReply exchange(const std::string& request, bool headRequest = false) {
        if (!send(request)) return HttpReply{};
        return read(headRequest);
    }

    // True when the server has closed the connection (reads give end of file or a reset).
    bool closedByServer() {
        char byte;
        // Unread bytes are thrown away until the stream ends, so wanted replies must be read
        // first. A receive timeout gives false.
        for (;;) {
            ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }

    // Closes with a reset instead of an orderly shutdown.
    void reset() {
        // Linger switched on with zero seconds makes close drop unsent data and send a reset.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        // The mark makes a second close, such as the destructor's after reset(), do nothing.
        fd_ = -1;
    }

private:
    bool fill() {
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
};
