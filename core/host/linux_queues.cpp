// Queues: a queue is a Unix-domain datagram socket in the abstract
// namespace, named from the machine and the queue's name. Binding the name
// is the exclusive hold (a second bind fails while the first socket
// lives), the kernel drops the name with the holder's last descriptor, a
// killed holder's included, and a datagram socket delivers in the order
// sent. An element is one datagram: the request code, then the data.
// Datagrams from another user are dropped unread. (A POSIX message queue
// would outlive a killed holder and keep the name taken.)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/host/faults.h"
#include "core/host/host_sessions.h"
#include "core/host/linux_internal.h"
#include "core/host/machine.h"

namespace host {

namespace {

constexpr char QUEUE_PREFIX[] = "\\QUEUES\\";
constexpr size_t QUEUE_PREFIX_LENGTH = sizeof QUEUE_PREFIX - 1;

// The socket address of a queue name, or false for a name that is not one.
bool MakeQueueAddress(const char* name, sockaddr_un* address, socklen_t* length) {
    if (name == nullptr) return false;
    std::string upper(name);
    if (upper.size() <= QUEUE_PREFIX_LENGTH || upper.size() > QUEUE_NAME_MAX) return false;
    for (char& c : upper) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper.compare(0, QUEUE_PREFIX_LENGTH, QUEUE_PREFIX) != 0) return false;
    // The abstract name: a zero byte, then "kq/<machine>/<rest of the name>".
    const std::string abstract = "kq/" + MachineName() + "/" + upper.substr(QUEUE_PREFIX_LENGTH);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (abstract.size() + 1 > sizeof address->sun_path) return false;
    std::memcpy(address->sun_path + 1, abstract.data(), abstract.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
    return true;
}

// The address as the operations' answer: ERROR_INVALID_NAME for a name that
// is not a queue's, ERROR_NOT_ENOUGH_MEMORY when its strings could not be
// made.
Status QueueAddress(const char* name, sockaddr_un* address, socklen_t* length) {
    try {
        return MakeQueueAddress(name, address, length) ? NO_ERROR : ERROR_INVALID_NAME;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

struct Queue {
    explicit Queue(int fd) : descriptor(fd) {}
    ~Queue() {
        if (descriptor >= 0) close(descriptor);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    int descriptor;       // -1 once closed
    std::mutex readLock;  // one reader at a time takes an element whole; the close takes it too
};

struct QueueTable {
    std::mutex lock;
    std::map<QueueHandle, std::shared_ptr<Queue>> queues;
    QueueHandle next = 1;
};

QueueTable& Table() {
    static QueueTable& table = *new QueueTable;  // used while the process exits
    return table;
}

std::shared_ptr<Queue> Find(QueueHandle handle) {
    QueueTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.queues.find(handle);
    return found == table.queues.end() ? nullptr : found->second;
}

}  // namespace

Status QueueCreate(const char* name, QueueHandle* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = 0;
    if (Status fault = FaultCheck(Role::Sessions)) return fault;
    sockaddr_un address{};
    socklen_t length = 0;
    if (Status status = QueueAddress(name, &address, &length)) return status;
    const int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return StatusFromErrno(errno);
    const int on = 1;
    if (setsockopt(descriptor, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(descriptor, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(descriptor);
        return error == EADDRINUSE ? ERROR_QUE_DUPLICATE : StatusFromErrno(error);
    }
    std::shared_ptr<Queue> queue;
    try {
        queue = std::make_shared<Queue>(descriptor);
    } catch (const std::bad_alloc&) {
        close(descriptor);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    QueueTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    QueueHandle handle = table.next;
    while (handle == 0 || table.queues.count(handle) != 0) ++handle;
    try {
        table.queues.emplace(handle, queue);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;  // the queue goes with the last reference: its name is free again
    }
    table.next = handle + 1;
    *out = handle;
    return NO_ERROR;
}

Status internal::ConnectToQueue(const char* name, int* descriptor) {
    *descriptor = -1;
    sockaddr_un address{};
    socklen_t length = 0;
    if (Status status = QueueAddress(name, &address, &length)) return status;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return StatusFromErrno(errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return error == ECONNREFUSED || error == ENOENT ? ERROR_QUE_NAME_NOT_EXIST : StatusFromErrno(error);
    }
    *descriptor = fd;
    return NO_ERROR;
}

Status internal::SendElement(int descriptor, uint32_t requestCode, const void* data, uint32_t dataLength) {
    if (dataLength > QUEUE_ELEMENT_DATA_MAX || (data == nullptr && dataLength != 0)) return ERROR_INVALID_PARAMETER;
    uint8_t element[sizeof(uint32_t) + QUEUE_ELEMENT_DATA_MAX];
    std::memcpy(element, &requestCode, sizeof requestCode);
    if (dataLength != 0) std::memcpy(element + sizeof requestCode, data, dataLength);
    for (;;) {
        if (send(descriptor, element, sizeof requestCode + dataLength, MSG_NOSIGNAL) >= 0) return NO_ERROR;
        if (errno == EINTR) continue;
        // The holder closed the queue: the element has nowhere to go.
        if (errno == ECONNREFUSED || errno == ENOTCONN) return ERROR_QUE_NAME_NOT_EXIST;
        return StatusFromErrno(errno);
    }
}

Status QueueWrite(const char* name, uint32_t requestCode, const void* data, uint32_t dataLength) {
    if (Status fault = FaultCheck(Role::Sessions)) return fault;
    if (dataLength > QUEUE_ELEMENT_DATA_MAX || (data == nullptr && dataLength != 0)) return ERROR_INVALID_PARAMETER;
    int descriptor = -1;
    if (Status status = internal::ConnectToQueue(name, &descriptor)) return status;
    const Status status = internal::SendElement(descriptor, requestCode, data, dataLength);
    close(descriptor);
    return status;
}

Status QueueRead(QueueHandle handle, QueueElement* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = QueueElement{};
    if (Status fault = FaultCheck(Role::Sessions)) return fault;
    std::shared_ptr<Queue> queue = Find(handle);
    if (!queue) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> reading(queue->readLock);
    if (queue->descriptor < 0) return ERROR_INVALID_HANDLE;
    uint8_t element[sizeof(uint32_t) + QUEUE_ELEMENT_DATA_MAX];
    for (;;) {
        iovec part{element, sizeof element};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(queue->descriptor, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return StatusFromErrno(errno);
        // Closed while waiting (QueueClose shuts the socket down).
        if (got == 0 && Find(handle) != queue) return ERROR_INVALID_HANDLE;
        bool sameUser = false;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
                ucred sender{};
                std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
                sameUser = sender.uid == getuid();
            }
        }
        if (!sameUser || static_cast<size_t>(got) < sizeof(uint32_t) || (message.msg_flags & MSG_TRUNC)) continue;
        const uint32_t dataLength = static_cast<uint32_t>(got) - sizeof(uint32_t);
        void* data = nullptr;
        if (dataLength != 0) {
            data = new (std::nothrow) uint8_t[dataLength];
            if (data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;  // the element is lost: the read fails
            std::memcpy(data, element + sizeof(uint32_t), dataLength);
        }
        std::memcpy(&out->requestCode, element, sizeof(uint32_t));
        out->dataLength = dataLength;
        out->data = data;
        return NO_ERROR;
    }
}

void QueueReleaseElement(QueueElement* element) {
    if (element == nullptr) return;
    delete[] static_cast<uint8_t*>(element->data);
    *element = QueueElement{};
}

Status QueueClose(QueueHandle handle) {
    std::shared_ptr<Queue> queue;
    {
        QueueTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.queues.find(handle);
        if (found == table.queues.end()) return ERROR_INVALID_HANDLE;
        queue = found->second;
        table.queues.erase(found);
    }
    // Wakes a read waiting on it, then closes the socket once no read has
    // it, so the name is free when this returns.
    shutdown(queue->descriptor, SHUT_RDWR);
    std::lock_guard<std::mutex> reading(queue->readLock);
    close(queue->descriptor);
    queue->descriptor = -1;
    return NO_ERROR;
}

}  // namespace host
