// The built-in image filtering plugin ("psx.image-filtering"): posts the
// output smoothing and the texture and FMV filters for the host; a live
// change is kept only when the host can apply it while the game runs.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void request_image() {
    using TessaryV4::mod_builtin::OptionText;
    constexpr const char* kPackage = "psx.enhancement.image-filtering";
    constexpr const char* kFeature = "image-filtering";
    const OptionText<16> smoothing(kPackage, kFeature, "smoothing");
    const OptionText<16> texture(kPackage, kFeature, "texture_filtering");
    const OptionText<16> fmv(kPackage, kFeature, "fmv_filtering");
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing.c_str()),
                               psx_host_enh_parse_texture_filter(texture.c_str()),
                               psx_host_enh_parse_fmv_filter(fmv.c_str()));
}

void builtin_image_filtering_activate() { request_image(); }

int builtin_image_filtering_option_changed(const char*, const char*) {
    request_image();
    return psx_host_enh_apply_live();
}

}  // namespace

extern "C" int psx_register_builtin_image_filtering_plugin(void) {
    const int a = psx_mod_register_activation_plugin("psx.image-filtering", builtin_image_filtering_activate);
    const int b =
        psx_mod_register_option_changed_plugin("psx.image-filtering", builtin_image_filtering_option_changed);
    return a && b;
}
