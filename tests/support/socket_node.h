#pragma once
// A socket's name in the file system, made in a test's own folder: a node
// that is neither a file nor a folder nor a FIFO, for checks that saves
// refuse whatever is not a regular file. The socket itself is closed at
// once; its name stays until the folder goes.
//
//   ASSERT_TRUE(make_socket_node(tmp.path("sock")));

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

inline bool make_socket_node(const std::string &path)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}
