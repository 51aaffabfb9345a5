/*
 * Writes raw bytes to a binary file for as long as the handle is held.
 */
#include "playback_file.h"

#include <stdexcept>

namespace kvband {

PlaybackFile::PlaybackFile(const std::string &path) : file_(std::fopen(path.c_str(), "wb"))
{
    if (!file_)
        throw std::runtime_error("cannot create the playback file " + path);
}

void PlaybackFile::append(const void *bytes, std::size_t count)
{
    // After close() the handle is null, so later blocks are dropped.
    if (file_ && count > 0)
        std::fwrite(bytes, 1, count, file_.get());
}

void PlaybackFile::close() { file_.reset(); }

} // namespace kvband
