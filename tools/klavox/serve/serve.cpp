// `klavox serve DIR`: a saved site folder for today's browsers, unchanged. DIR is served on
// 127.0.0.1 through libmicrohttpd, the web build at a path of its own, and every HTML page with
// the web build's script tag put into its head, so that its players play.

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browser/fetch.h"
#include "browser/url.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/serve/site_folder.h"
#include "tools/klavox/shared/command_line.h"
#include "tools/klavox/shared/html_text.h"
#include "tools/klavox/shared/interruption.h"

// Serves one folder over HTTP on the loopback address until a signal comes. RunServe checks the
// command line, resolves the site and web build folders to real paths in a Server, starts the
// daemon and then only waits. Answer runs on the library's own thread for each request:
// ResolveRequestPath turns the URL into a path, and SendFile, Listing or a redirect makes the
// reply. Pages and listings pass through InjectIntoHead on the way out, while other files are sent
// straight from their descriptor. The Server is filled before the daemon starts and only read
// afterwards, so the two threads share it without a lock.
extern char** environ;

namespace {

// The text repeats facts kept elsewhere: the default of kDefaultPort, the 0 to 65535 range and the
// option names in RunServe, and the path in kWebBuildPath. A change to one of those needs a change
// here.
constexpr std::string_view kServeUsage =
    "Usage: klavox serve DIR [--port N] [--open]\n"
    "\n"
    "Serves the saved site in folder DIR on this machine alone (127.0.0.1), for today's\n"
    "browsers, without changing it: every HTML page is sent with the web build's script\n"
    "tag put into its head, so that its KLAVOX players play, and the web build itself\n"
    "(scripts/web makes it in dist/web) is served at /__klavox/. Every other byte of the\n"
    "site goes out as it is on disk, with the Content-Type its extension says. Paths never\n"
    "leave DIR: \"..\", escaped slashes and symbolic links that lead out of it are refused.\n"
    "It prints the URL to open; Ctrl+C stops it.\n"
    "\n"
    "Options:\n"
    "  --port N            the port, 0 to 65535 (default 8000; 0 takes any free one)\n"
    "  --open              open the URL in the desktop's browser (xdg-open)\n"
    "\n"
    "The web build's folder is found in KLAVOX_WEB when it is set.\n"
    "\n"
    "Exit status: 1 when DIR or the web build cannot be read or the port cannot be taken,\n"
    "2 for a wrong command line; stopped by Ctrl+C or SIGTERM it ends by that signal (a\n"
    "shell reports 130 or 143).\n";

// An int64_t because ParseWholeNumber writes its result into one; RunServe narrows it to 16 bits
// only after the range check.
constexpr int64_t kDefaultPort = 8000;

// Both folders must be real paths, since ResolveRequestPath compares them as text with what
// realpath gives for a request. The object lives on RunServe's stack and must outlast the daemon,
// which holds a pointer to it.
struct Server {
    std::string root;  // the site, a real path
    std::string web;   // the web build, a real path
    std::string tag;   // what goes into each page's head
};

// The path of a request as it was sent: libmicrohttpd is told to decode nothing, so that an
// escaped "/" stays visible to the folder's rules.
size_t KeepEscapes(void*, MHD_Connection*, char* s) {
    // The library takes the returned number as the length of the path after unescaping, so giving
    // the full length with the text untouched means nothing was decoded.
    return std::strlen(s);
}

// Takes over the caller's reference to the response. A queued response holds a reference of its
// own, so dropping this one at once is right whether queueing worked or not, and no caller may use
// r afterwards.
MHD_Result Send(MHD_Connection* c, unsigned status, MHD_Response* r) {
    const MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

MHD_Result SendText(MHD_Connection* c, unsigned status, const std::string& text,
                    const char* type = "text/plain") {
    // The text is often a temporary that dies before the library has sent it, hence the copy. The
    // const_cast only satisfies the parameter's type.
    MHD_Response* r = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return Send(c, status, r);
}

std::string Escape(const std::string& text) {
    return EscapeHtml(text);
}

// A folder without an index page: a list of what it holds.
std::string Listing(const std::string& folder, std::string_view rawPath) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir gives names in no particular order; sorting by byte keeps the page the same from one
    // request to the next.
    std::sort(names.begin(), names.end());
    std::string html = "<!DOCTYPE html>\n<html><head><title>" + Escape(std::string(rawPath)) +
                       "</title></head><body><h1>" + Escape(std::string(rawPath)) + "</h1><ul>\n";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const std::string& n : names) {
        std::string href;
        for (unsigned char c : n) {
            // Everything outside the unreserved URL characters is escaped byte by byte, so "a
            // b.htm" becomes "a%20b.htm": the space is 0x20, giving the digits 2 and 0. A literal
            // "%" becomes "%25", which DecodeSegment turns back into the same name.
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                href += static_cast<char>(c);
            } else {
                href += '%';
                href += kHex[c >> 4];
                href += kHex[c & 15];
            }
        }
        // The link is relative, which works because Answer lists a folder only when its URL ends
        // in "/". The href is already limited to plain characters; the shown name still needs HTML
        // escaping.
        html += "<li><a href=\"" + href + "\">" + Escape(n) + "</a></li>\n";
    }
    return html + "</ul></body></html>\n";
}

// Sends a regular file in one of two ways. With page set, the whole file is read into memory
// because the added tag changes its length; otherwise the library reads from the descriptor, so
// large files are not loaded here.
MHD_Result SendFile(MHD_Connection* c, const Server& s, const std::string& path, bool page) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The file is checked again through the open descriptor, since it may have been removed or
    // replaced after its path was resolved.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return SendText(c, MHD_HTTP_NOT_FOUND, "Not found\n");
    }
    const std::string type = ContentTypeFor(path);
    if (page) {
        ::close(fd);
        const browser::FetchResult r = browser::FetchUrl(browser::FileUrlFromPath(path));
        if (!r.ok)
            return SendText(c, MHD_HTTP_INTERNAL_SERVER_ERROR, r.error + "\n");
        const std::string_view bytes(reinterpret_cast<const char*>(r.body.data()), r.body.size());
        return SendText(c, MHD_HTTP_OK, InjectIntoHead(bytes, s.tag), type.c_str());
    }
    // From here the response owns fd and closes it when it is destroyed. Only when no response
    // could be made must the descriptor be closed by hand.
    MHD_Response* r = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
    if (!r) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    return Send(c, MHD_HTTP_OK, r);
}

MHD_Result Answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                  const char*, size_t*, void** state) {
    const Server& s = *static_cast<const Server*>(cls);
    // The first call for a request only announces it.
    if (*state == nullptr) {
        // Only the address matters, as a value that is not null; the variable is never read or
        // written, so all requests can share it. Returning without a response makes the library
        // call again for the same request.
        static int announced;
        *state = &announced;
        return MHD_YES;
    }
    // HEAD takes the same path as GET: the library sends the headers of the queued response and
    // leaves out its body.
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return SendText(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD\n");
    }
    std::string_view raw = url;
    // Only a prefix with its closing slash counts, so "/__klavox" alone is looked up in the site.
    const bool ours = raw.rfind(kWebBuildPath, 0) == 0;
    const std::string& root = ours ? s.web : s.root;
    // The last "/" of the prefix is kept, because ResolveRequestPath refuses a path that does not
    // start with one: "/__klavox/klavox.js" becomes "/klavox.js".
    const std::string_view inRoot = ours ? raw.substr(std::strlen(kWebBuildPath) - 1) : raw;
    std::string path;
    switch (ResolveRequestPath(root, inRoot, &path)) {
        case PathVerdict::Refused:
            return SendText(c, MHD_HTTP_FORBIDDEN, "Forbidden: this path leaves the folder\n");
        case PathVerdict::Missing:
            return SendText(c, MHD_HTTP_NOT_FOUND, "Not found\n");
        case PathVerdict::File:
            // The web build's own pages go out without the tag.
            return SendFile(c, s, path, !ours && IsHtmlName(path));
        case PathVerdict::Directory:
            break;
    }
    if (raw.empty() || raw.back() != '/') {
        // A folder's relative links need its URL to end in "/".
        MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (!r)
            return MHD_NO;
        MHD_add_response_header(r, MHD_HTTP_HEADER_LOCATION, (std::string(raw) + "/").c_str());
        return Send(c, MHD_HTTP_MOVED_PERMANENTLY, r);
    }
    // The first name that resolves to a file wins. The names are joined directly to inRoot, which
    // ends in "/" after the redirect above, and each goes through ResolveRequestPath again, so an
    // index page that is a link out of the folder is not sent.
    for (const char* index : {"index.html", "index.htm", "default.htm", "default.html"}) {
        std::string page;
        if (ResolveRequestPath(root, std::string(inRoot) + index, &page) == PathVerdict::File)
            return SendFile(c, s, page, !ours);
    }
    return SendText(c, MHD_HTTP_OK, InjectIntoHead(Listing(path, raw), s.tag), "text/html");
}

// Gives the folder with links and relative parts resolved, or an empty string with *error set. The
// caller clears errno first, because a value left by an earlier call would replace the "not a
// folder" message.
std::string RealFolder(const std::string& path, std::string* error) {
    char real[PATH_MAX];
    struct stat st {};
    if (!::realpath(path.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + ": " + (errno ? std::strerror(errno) : "not a folder");
        return {};
    }
    return real;
}

std::string WebBuildFolder() {
    // A KLAVOX_WEB that is set but empty counts as not set.
    if (const char* e = std::getenv("KLAVOX_WEB"); e && *e)
        return e;
    return KLX_WEB_DIR;
}

// Starts xdg-open on the URL; its own output and errors stay on the terminal.
bool OpenInBrowser(const std::string& url, pid_t* pid, std::string* error) {
    // argv needs pointers to writable characters, so the program name and the URL are held in
    // strings of their own.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // posix_spawnp returns the error number itself, so errno is not consulted. On success the
    // child is the caller's to reap through *pid.
    const int failed = posix_spawnp(pid, argv[0], nullptr, nullptr, argv, environ);
    if (failed != 0) {
        *error = std::string("cannot start xdg-open: ") + std::strerror(failed);
        return false;
    }
    return true;
}

}  // namespace

// Wrong arguments end with kExitUsage, and unusable folders or a port that cannot be taken with
// kExitFailure, all before anything is printed to out.
int RunServe(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    static constexpr std::string_view kFlags[] = {"--open"};
    static constexpr std::string_view kValued[] = {"--port"};
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
    };
    std::vector<CommandArgument> arguments;
    bool help = false;
    std::string error;
    const auto usage = [&](const std::string& message) {
        err << "klavox serve: " << message << "\nTry 'klavox serve --help'.\n";
        return kExitUsage;
    };
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return usage(error);
    if (help) {
        out << kServeUsage;
        return kExitOk;
    }
    std::string folder;
    int64_t port = kDefaultPort;
    bool open = false;
    for (const CommandArgument& a : arguments) {
        if (a.name.empty()) {
            if (!folder.empty())
                return usage("one folder at a time, got '" + folder + "' and '" + a.value + "'");
            folder = a.value;
        } else if (a.name == "--open") {
            // SplitArguments was given only two option names, so whatever is neither a folder nor
            // --open is --port.
            open = true;
        } else if (!ParseWholeNumber(a.value, 0, 65535, port)) {
            return usage("--port '" + a.value + "': give a port from 0 to 65535");
        }
    }
    if (folder.empty())
        return usage("no folder given");

    Server s;
    errno = 0;
    s.root = RealFolder(folder, &error);
    if (s.root.empty()) {
        err << "klavox serve: " << error << "\n";
        return kExitFailure;
    }
    errno = 0;
    s.web = RealFolder(WebBuildFolder(), &error);
    struct stat st {};
    // Looks for the script itself: a folder without klavox.js would serve pages whose tag leads
    // nowhere.
    if (s.web.empty() || ::stat((s.web + "/klavox.js").c_str(), &st) != 0) {
        err << "klavox serve: the web build is not in " << WebBuildFolder()
            << " (scripts/web makes it)\n";
        return kExitFailure;
    }
    // The address starts at the server's root, so the same tag works in a page at any depth.
    s.tag = std::string("<script src=\"") + kWebBuildPath + "klavox.js\"></script>";

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    InterruptWatch watch;
    // The socket address limits the server to loopback. The timeout is in seconds and is cast
    // because a variadic option must be passed with exactly the type the library reads, here
    // unsigned int.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD, static_cast<uint16_t>(port), nullptr, nullptr, &Answer, &s,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
        MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(30), MHD_OPTION_END);
    if (!daemon) {
        err << "klavox serve: cannot serve on 127.0.0.1:" << port
            << (port != 0 ? " (is the port in use? --port 0 takes a free one)" : "") << "\n";
        return kExitFailure;
    }
    // With --port 0 the system picks the port, so the URL must be built from the one really bound.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const unsigned bound = info ? info->port : static_cast<unsigned>(port);
    const std::string url = "http://127.0.0.1:" + std::to_string(bound) + "/";
    out << url << "\n";
    out << "Serving " << s.root << " with the player of " << s.web << "; Ctrl+C stops.\n";
    // Whoever reads the URL through a pipe would otherwise wait, since the loop below prints
    // nothing more.
    out.flush();
    pid_t opener = -1;
    if (open && !OpenInBrowser(url, &opener, &error))
        err << "klavox serve: " << error << "; open " << url << " yourself\n";
    // Wakes ten times a second to look for a signal and to reap xdg-open once it ends. Setting
    // opener to -1 keeps waitpid from being called with a process number that may since belong to
    // another child.
    while (watch.StopSignal() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (opener > 0 && ::waitpid(opener, nullptr, WNOHANG) == opener)
            opener = -1;
    }
    // Must come before s goes out of scope: once this returns, Answer is no longer called.
    MHD_stop_daemon(daemon);
    // One last try that does not block, so an xdg-open still running does not hold up the exit.
    if (opener > 0)
        ::waitpid(opener, nullptr, WNOHANG);
    out << "Stopped.\n";
    return ExitStatusForSignal(watch.StopSignal());
}
