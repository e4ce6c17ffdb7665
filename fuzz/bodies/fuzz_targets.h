#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One body per input surface. Each lays an installation out from the fuzzer's bytes, runs the
// whole program's code on it and checks what must hold whatever the bytes; a broken rule goes
// to fail() (fuzz_check.h). The fuzzer calls a body from its entry point, and the test suite
// replays the kept corpora through the same functions.

namespace cbk::fuzz {

/// The bytes are the request file.
int fuzzRequestFile(const std::uint8_t* data, std::size_t size);
/// The bytes are the settings file beside the program.
int fuzzSettingsFile(const std::uint8_t* data, std::size_t size);
/// The bytes are the BBS's server configuration.
int fuzzHostConfig(const std::uint8_t* data, std::size_t size);
/// The bytes are the texts file of language 0.
int fuzzTextsFile(const std::uint8_t* data, std::size_t size);
/// Two parts (input_parts.h): the callsign lines of the request, then the UK book.
int fuzzDxBook(const std::uint8_t* data, std::size_t size);
/// Three parts: the callsign lines, the US callbook index, then the US callbook.
int fuzzUsBook(const std::uint8_t* data, std::size_t size);
/// Three parts: the callsign lines, the White Pages index, then its record file.
int fuzzWhitePages(const std::uint8_t* data, std::size_t size);
/// Two parts: the sender of the request, then INF.SYS.
int fuzzUserFile(const std::uint8_t* data, std::size_t size);
/// Three parts: the licence dump's HD, AM and EN record files, read by cbkbuild.
int fuzzLicenceDump(const std::uint8_t* data, std::size_t size);
/// The bytes are Canada's amateur list, read by cbkbuild.
int fuzzCanadaList(const std::uint8_t* data, std::size_t size);
/// The bytes are a readable list (users, stations, records) as cbkbuild reads it.
int fuzzRecordList(const std::uint8_t* data, std::size_t size);
/// Two parts: the book (us, uk, italy or canada; else chosen by its first byte), then a record
/// file. cbkbuild writes the book (and the US index) from it, and the server, on the standard
/// installation with that book, must find each record and alias line that it can be asked for.
int fuzzRecordFile(const std::uint8_t* data, std::size_t size);
/// Three parts: the file of the standard installation to replace (settings, host, users,
/// texts, help, us, index, uk, italy, canada, wpindex, wp; else chosen by its first byte), its
/// bytes, then callsigns. cbkcheck checks the installation and explains the callsigns; both
/// must only read. Then the server runs on the standard request: where it ends with status 1
/// or writes a console or diagnostic line, the check must have found a problem.
int fuzzInstallationCheck(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string_view name;
    int (*body)(const std::uint8_t* data, std::size_t size);
};

/// Every target, under the name of its fuzzer, its corpus folders and its dictionary.
inline constexpr FuzzTarget fuzzTargets[] = {
    {"request_file", fuzzRequestFile},
    {"settings_file", fuzzSettingsFile},
    {"host_config", fuzzHostConfig},
    {"texts_file", fuzzTextsFile},
    {"dx_book", fuzzDxBook},
    {"us_book", fuzzUsBook},
    {"white_pages", fuzzWhitePages},
    {"user_file", fuzzUserFile},
    {"licence_dump", fuzzLicenceDump},
    {"record_list", fuzzRecordList},
    {"record_file", fuzzRecordFile},
    {"canada_list", fuzzCanadaList},
    {"installation_check", fuzzInstallationCheck},
};

}  // namespace cbk::fuzz
