// Image file lookup (expandimage): turns an image name into the name of a
// readable file. The name is looked for as it stands and with the suffixes
// "", ".Z", ".z", ".gz", ".bz2", ".xz" in this order, waiting one second
// between looks when asked to; a file "stop" in the working directory ends
// the search at once. A compressed file is decompressed, and a ".h5" name
// converted by the outside program H5ToKvo, into the caller's scratch file
// (no plug-in library set only).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zirp {

// Called between looks; waits one second unless a test injects another.
using LookupSleep = std::function<void()>;

// `nwait`: further looks after a first one that finds nothing (0 or less:
// one look). `name`: the image name, leading and trailing blanks ignored.
// `tmpnam`: the caller's own scratch file. On return `actnam` holds the name
// to hand to getfrm: the file found, or the scratch name when a command
// wrote the copy. Returns 0 (ready), or -1: blank name, not found in time, a
// stop file, a ".h5" name too short for its six-digit number, a compressed
// file that is not a regular file (a FIFO, a folder: refused at once,
// never waited on), or an outside command that failed or left no scratch
// file (which is deleted before every command, so it never holds an older
// image).
int32_t expandimage(int32_t nwait, std::string_view name, std::string_view tmpnam,
                    std::string& actnam, const LookupSleep& sleep_one_second = {});

// The file that one look of expandimage takes for image `name` (leading
// and trailing blanks ignored): the name itself or its first compressed
// form that exists, a ".h5" name as it stands; empty when there is none.
// Nothing is run or waited for, and a stop file is not looked at.
std::string image_file_of(std::string_view name);

// Removes the caller's scratch file `tmpnam` (leading and trailing blanks
// ignored) once the image is read, whether or not a copy was made; a link
// is removed itself, not followed.
void remove_scratch_file(std::string_view tmpnam);

}  // namespace zirp
