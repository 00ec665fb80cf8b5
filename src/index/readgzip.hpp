#pragma once
// Reading a gzip-compressed file whole through zlib's gz functions.
#include <cstdint>

namespace ostrelin::engine {

// The whole decompressed content of a gzip file in tracked memory; null with a message.
unsigned char *readgzipfile(const char *path, std::uint32_t *length);

}  // namespace ostrelin::engine
