/*
 * Composes the text of a Truncated error when it is constructed, so that what() already names the
 * field and the place.
 */
#include "support/ByteReader.h"

namespace ByteReader {

namespace {
// "width", 10, 4, 12 gives "width at byte 10 needs 4 bytes, but the file ends at byte 12".
std::string Describe(std::string_view field, size_t at, size_t needed, size_t end) {
  return std::string(field) + " at byte " + std::to_string(at) + " needs " +
         std::to_string(needed) + (needed == 1 ? " byte" : " bytes") + ", but the file ends at byte " +
         std::to_string(end);
}
}  // namespace

Truncated::Truncated(std::string_view field, size_t at, size_t needed, size_t end)
    : std::runtime_error(Describe(field, at, needed, end)), needed(needed) {}

}  // namespace ByteReader
