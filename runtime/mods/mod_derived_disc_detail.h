// The decoder time limit of derived disc builds: a base that tests shorten,
// plus time in proportion to the image's size.
#pragma once

#include <cstdint>

namespace TessaryV4::mod_derived_disc_detail {

int& base_timeout_ms();
int decoder_timeout_ms(std::int64_t output_size);

}  // namespace TessaryV4::mod_derived_disc_detail
