// The ThreadSanitizer build of the launcher's jobs leaves the binding stores
// out (they pull in SDL's key names); the model's light-gun toggles, which
// reach the NES store, are not exercised there.

void launcher_binds_set_zapper(int, int) {}
