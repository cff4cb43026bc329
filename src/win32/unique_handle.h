#pragma once
// One owner for a kernel handle (an event, a process, a file mapping), and
// one for a mapped view: closed when the owner goes; moved, never copied.

#include <windows.h>

#include <memory>

struct KernelHandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, KernelHandleCloser>;

struct ViewUnmapper {
  void operator()(const void* view) const {
    if (view != nullptr) UnmapViewOfFile(view);
  }
};
template <typename T>
using UniqueView = std::unique_ptr<T, ViewUnmapper>;
