/*
 * Hands each call with its arguments to the wrapped platform and returns that platform's answer
 * unchanged. A derived class overrides the calls it watches or changes and can reach the wrapped
 * platform through inner_. The class keeps no state but that reference, so descriptors, errors and
 * time are the wrapped platform's own. Calls that depend on each other, such as a write and the
 * lastError() after it, therefore need to be overridden together when one of them is faked.
 */
#pragma once

#include <string_view>

#include "platform/platform.h"

// A platform that passes every call on, for those that watch or change a few.

namespace cbk::platform {

/// Passes every call on to another platform. The platforms that watch or change a few calls
/// (the tools', the tests') derive from it and override only those.
class ForwardingPlatform : public Platform {
  public:
    // Keeps a reference and takes no ownership: the wrapped platform must outlive this object. It
    // may itself be a forwarding one, so wrappers can be stacked.
    explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

    int openForReading(const char* path) override { return inner_.openForReading(path); }
    int openFolder(const char* path) override { return inner_.openFolder(path); }
    int openForReadingIn(int folder, const char* path) override {
        return inner_.openForReadingIn(folder, path);
    }
    int openForAppending(const char* path) override { return inner_.openForAppending(path); }
    EntryKind descriptorKind(int descriptor) override { return inner_.descriptorKind(descriptor); }
    // readLastMessage takes a negative result as a failed read and a count below the one asked for
    // as a file cut shorter, so an override must keep the two apart.
    std::int64_t readAt(int descriptor, Offset offset, void* buffer, std::size_t count) override {
        return inner_.readAt(descriptor, offset, buffer, count);
    }
    // appendWhole takes any count but the full one as a failure, then calls lastError() and
    // truncate(). An override that fakes a short write still sends those two to the wrapped
    // platform, where the cut-back acts on the real descriptor.
    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        return inner_.write(descriptor, data, count);
    }
    Offset fileLength(int descriptor) override { return inner_.fileLength(descriptor); }
    bool lockExclusive(int descriptor) override { return inner_.lockExclusive(descriptor); }
    bool unlock(int descriptor) override { return inner_.unlock(descriptor); }
    bool truncate(int descriptor, Offset length) override {
        return inner_.truncate(descriptor, length);
    }
    void close(int descriptor) override { inner_.close(descriptor); }
    bool removeFile(const char* path) override { return inner_.removeFile(path); }
    EntryKind entryKind(const char* path) override { return inner_.entryKind(path); }
    bool isExecutableFile(const char* path) override { return inner_.isExecutableFile(path); }
    bool isWritable(const char* path) override { return inner_.isWritable(path); }
    bool ownershipOf(const char* path, Ownership& owner) override {
        return inner_.ownershipOf(path, owner);
    }
    bool followLinks(const char* path, SystemPath& followed) override {
        return inner_.followLinks(path, followed);
    }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               SystemPath& found) override {
        return inner_.findEntryIgnoringCase(directory, name, found);
    }
    bool findEntryIgnoringCaseIn(int folder, const char* directory, std::string_view name,
                                 SystemPath& found) override {
        return inner_.findEntryIgnoringCaseIn(folder, directory, name, found);
    }
    bool currentDirectory(SystemPath& directory) override {
        return inner_.currentDirectory(directory);
    }
    std::string_view searchPath() override { return inner_.searchPath(); }
    int currentYear() override { return inner_.currentYear(); }
    void writeConsole(std::string_view text) override { inner_.writeConsole(text); }
    void writeDiagnostic(std::string_view text) override { inner_.writeDiagnostic(text); }
    // An override that makes a call fail by itself needs this one too; otherwise callers read the
    // wrapped platform's last error, which belongs to some other call.
    int lastError() override { return inner_.lastError(); }
    bool tryLockExclusive(int descriptor) override { return inner_.tryLockExclusive(descriptor); }
    bool createWithContent(const char* path, std::string_view content) override {
        return inner_.createWithContent(path, content);
    }
    bool statusAt(const char* path, FileStatus& status) override {
        return inner_.statusAt(path, status);
    }
    bool statusOf(int descriptor, FileStatus& status) override {
        return inner_.statusOf(descriptor, status);
    }
    // openAppendFile asks this after an open failed with ENOENT: an entry that is there all the
    // same is a link that leads nowhere.
    bool namesEntry(const char* path) override { return inner_.namesEntry(path); }
    int processId() override { return inner_.processId(); }
    bool processLives(int processId) override { return inner_.processLives(processId); }
    std::int64_t currentTime() override { return inner_.currentTime(); }
    std::int64_t steadyMilliseconds() override { return inner_.steadyMilliseconds(); }
    // An override that returns without waiting leaves steadyMilliseconds() on the wrapped
    // platform's clock, so a simulated wait has to change both.
    void pause(int milliseconds) override { inner_.pause(milliseconds); }

  protected:
    // Calls made through this reference bypass the derived class's overrides, which lets an
    // override pass its own call on without calling itself.
    Platform& inner_;
};

}  // namespace cbk::platform
