// A disc image measured as one SHA-256 digest of its content, and the
// gate that admits only a supported original disc by that digest and by
// its track-table fingerprint.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

// The digest of the file that holds the data track (every raw sector for a
// compressed image), as 64 lowercase hexadecimal digits. An empty path
// succeeds with an empty hex. On failure hex is empty and *error (when not
// null) says why.
bool disc_content_sha256(const std::filesystem::path& disc, std::string& hex, std::string* error);

// True for an error of disc_content_sha256: the disc image itself could not
// be read whole, whatever asked for its digest.
bool disc_content_read_error(const std::string& error);

// True when the disc is admitted: both lists empty, or its layout matches
// one of toc_fingerprints (when given) and its content one of
// content_digests (when given). *error receives the refusal sentence.
bool required_disc_content_matches(const std::filesystem::path& disc,
                                   const std::vector<std::string>& content_digests, std::string* error,
                                   const std::vector<std::string>& toc_fingerprints);

// The gate with the two process-wide lists below.
bool required_original_disc_matches(const std::filesystem::path& disc, std::string* error);

// Accepted content digests and track-table fingerprints, assigned at
// start-up from the game description; empty lists admit every disc.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

}  // namespace TessaryV4
