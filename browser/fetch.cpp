/*
 * Turns a URL into a FetchResult, reading local files with POSIX calls and web URLs with libcurl.
 * FetchUrl picks the route by scheme, and both routes report trouble in the result's error text
 * with ok left false. On the web route, libcurl hands the body in pieces to a callback that
 * appends them to the result and stops the transfer at the size limit. Content-Type splitting and
 * the server key of a URL are separate helpers, the first also used by the web route.
 */
#include "browser/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "browser/text_encoding.h"
#include "browser/url.h"

namespace browser {

namespace {

// libcurl's global setup has to be done before any handle is made; call_once also makes a second
// thread wait until the first has finished it.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchResult Failure(std::string error) {
    FetchResult r;
    r.error = std::move(error);
    return r;
}

// Fills no MIME type, charset or HTTP status, so a caller sees those at their defaults for a local
// file.
FetchResult FetchFile(const std::string& url, const FetchLimits& limits) {
    std::string path;
    if (!PathFromFileUrl(url, &path))
        return Failure("not a local file URL");
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file check
        // below then turns it away.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failure(std::strerror(errno));
    struct stat st {};
    // Asking the open descriptor rather than the path means the type and size checked belong to
    // the very file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure("not a file");
    }
    if (st.st_size > limits.maxBytes) {
        ::close(fd);
        return Failure("file too large");
    }
    FetchResult r;
    r.body.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < r.body.size()) {
        const ssize_t n = ::read(fd, r.body.data() + got, r.body.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file became shorter after fstat, this cuts off the zero-filled tail that was never
    // read.
    r.body.resize(got);
    r.ok = true;
    r.finalUrl = url;
    r.lastModified = st.st_mtime;
    return r;
}

// Lives on FetchWeb's stack during the transfer; body points at the result's own vector, and
// tooLarge carries the reason for a stop back out of the callback.
struct Transfer {
    std::vector<uint8_t>* body;
    int64_t maxBytes;
    bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // With a limit of 100 bytes and 90 held, a piece of 20 would make 110, so none of it is kept;
    // a piece of 10 still fits.
    if (static_cast<int64_t>(t->body->size() + n) > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // stops the transfer
    }
    t->body->insert(t->body->end(), data, data + n);
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

FetchResult FetchWeb(const std::string& url, const FetchLimits& limits) {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Failure("out of memory");
    FetchResult r;
    Transfer transfer{&r.body, limits.maxBytes};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes, so a web server cannot send the fetch on to a file:
    // URL.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Makes statuses of 400 and above end as CURLE_HTTP_RETURNED_ERROR; without it a server's
    // error page would come back as a successful body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    // Refuses early when the server announces a larger size; WriteBody covers bodies whose length
    // is not known beforehand.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // The machine's own addresses are never sent through a proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "KLAVOX-Browser/1.0");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(c);
    // Read before the result is examined, because the HTTP error text below quotes it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    if (code != CURLE_OK) {
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            r.error = "file too large";
        } else if (code == CURLE_HTTP_RETURNED_ERROR) {
            r.error = "HTTP error " + std::to_string(r.httpStatus);
        } else {
            r.error = errorText[0] ? errorText : curl_easy_strerror(code);
            // The server is unreachable when no connection could be made, or when it took the
            // connection and sent not one byte of an answer in the time allowed. A response that
            // began and then stalled, slowed or broke off fails this request alone.
            long headerBytes = 0;
            curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &headerBytes);
            r.unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                            (code == CURLE_OPERATION_TIMEDOUT && headerBytes == 0);
        }
        // A failed transfer may already have delivered part of the body, which must not pass for
        // the file.
        r.body.clear();
        return r;
    }
    // This string and the content type belong to the curl handle, so they are copied into the
    // result before the handle is cleaned up on return.
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        r.finalUrl = effective;
    else
        r.finalUrl = url;
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        SplitContentType(type, &r.mimeType, &r.charset);
    curl_off_t filetime = -1;
    // libcurl gives -1 when the server sent no usable time; lastModified then stays 0, meaning
    // unknown.
    if (curl_easy_getinfo(c, CURLINFO_FILETIME_T, &filetime) == CURLE_OK && filetime > 0)
        r.lastModified = filetime;
    r.ok = true;
    return r;
}

}  // namespace

// For "Text/HTML ; charset=x", the part after the semicolon goes to CharsetNamedIn, and "Text/HTML
// " is trimmed and lowered to "text/html".
void SplitContentType(std::string_view value, std::string* mimeType, std::string* charset) {
    charset->clear();
    const size_t semicolon = value.find(';');
    if (semicolon != std::string_view::npos) {
        *charset = CharsetNamedIn(value.substr(semicolon + 1));
        value = value.substr(0, semicolon);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    *mimeType = AsciiLower(value);
}

std::string UrlServer(const std::string& url) {
    if (!IsWebScheme(UrlScheme(url)))
        return {};
    CURLU* u = curl_url();
    if (!u)
        return {};
    std::string server;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        server = std::string(scheme) + "://" + host + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return server;
}

FetchResult FetchUrl(const std::string& url, const FetchLimits& limits) {
    const std::string scheme = UrlScheme(url);
    if (scheme == "file")
        return FetchFile(url, limits);
    if (IsWebScheme(scheme))
        return FetchWeb(url, limits);
    return Failure("unsupported URL scheme");
}

}  // namespace browser
