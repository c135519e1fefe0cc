// Field-of-view scale from the game description's [video] table.

#include "config/projection_scale_config.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/messages.h"
#include "config/toml_reader.h"

// Reads one number inside a try block, so that a bad type or range, thrown as an exception, ends
// in the same message and 1.0 as an error from the file reader, while a missing table or key
// returns 1.0 silently.
double psx_projection_scale_load_config(const std::filesystem::path &path) {
    try {
        const toml::value root = TessaryV4::toml_read_file(path);
        if (!root.is_table() || root.as_table().count("video") == 0) return 1.0;
        const toml::table &video = root.as_table().at("video").as_table();
        const auto it = video.find("fov_scale");
        if (it == video.end()) return 1.0;
        double scale;
        // TOML keeps integers and floats apart, so both are tested: 2 is taken as 2.0, while the
        // string "2" is refused.
        if (it->second.is_floating())
            scale = it->second.as_floating();
        else if (it->second.is_integer())
            scale = double(it->second.as_integer());
        else
            throw std::runtime_error("must be a number");
        if (!std::isfinite(scale) || !(scale > 0.0) || scale > 8.0)
            throw std::runtime_error("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception &e) {
        psx_message("[video] fov_scale ignored (%s); using 1.0 (faithful)",
                    TessaryV4::toml_error_line(e).c_str());
        return 1.0;
    }
}
