// Owners of what the host layer hands out to be given back: an open file
// (FileHandle) and a block of private memory (PrivateBuffer). Each gives its
// resource back when it goes out of scope, so no error path closes or frees
// by hand. Giving back is not subject to faults (host.h), so an owner adds no
// host call a fault sweep could count: it makes the FileClose or PrivateFree
// the code made by hand before, once, on every path.
#pragma once

#include <cstdint>

#include "core/host/host.h"

namespace host {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(File file) : file_(file) {}
    ~FileHandle() { Reset(); }
    FileHandle(FileHandle&& other) noexcept : file_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            file_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    File get() const { return file_; }
    bool IsOpen() const { return file_.IsOpen(); }
    // Where FileOpen or FileOpenWhenFree puts the file it opens; a file this
    // handle held is closed first.
    File* Receive() {
        Reset();
        return &file_;
    }
    // Gives the file up to the caller, who closes it.
    File release() {
        File file = file_;
        file_ = File{};
        return file;
    }
    // Closes now and gives the close's result (ERROR_INVALID_HANDLE when no
    // file is open), for the callers that report it.
    Status Close() { return FileClose(&file_); }

private:
    void Reset() {
        if (file_.IsOpen()) (void)FileClose(&file_);
    }

    File file_;
};

class PrivateBuffer {
public:
    PrivateBuffer() = default;
    ~PrivateBuffer() { Reset(); }
    PrivateBuffer(PrivateBuffer&& other) noexcept : block_(other.release()) {}
    PrivateBuffer& operator=(PrivateBuffer&& other) noexcept {
        if (this != &other) {
            Reset();
            block_ = other.release();
        }
        return *this;
    }
    PrivateBuffer(const PrivateBuffer&) = delete;
    PrivateBuffer& operator=(const PrivateBuffer&) = delete;

    // PrivateAlloc's result; a block this buffer held is freed first.
    [[nodiscard]] Status Allocate(uint32_t size) {
        Reset();
        return PrivateAlloc(size, &block_);
    }
    void* get() const { return block_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(block_);
    }
    // Gives the block up to the caller, who frees it.
    void* release() {
        void* block = block_;
        block_ = nullptr;
        return block;
    }

private:
    void Reset() {
        if (block_ != nullptr) (void)PrivateFree(block_);
        block_ = nullptr;
    }

    void* block_ = nullptr;
};

}  // namespace host
