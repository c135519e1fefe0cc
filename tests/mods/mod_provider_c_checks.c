/* Checks of the launcher's mod provider written in C and using nothing but
   the function table, as a C launcher would. Each returns NULL when the
   table answered as expected, else what went wrong. */
#include "mods/mod_launcher_records.h"

#include <string.h>

/* Needs a store with one package that has exactly the versions 1.9.0 and 1.10.0 and no pin. The
   version list and the package record must agree on which version is selected. */
const char* provider_c_versions_newest_first_selected(const DoderoLauncherCModProvider* p,
                                                      const char* package) {
    DoderoLauncherCModVersion v;
    DoderoLauncherCModPackage pkg;
    if (p->version_count(p->user_data, package) != 2) return "expected two versions";
    memset(&v, 0, sizeof v);
    if (!p->version_get(p->user_data, package, 0, &v)) return "version 0 not filled";
    /* Byte-wise order of the text, so 1.10.0 comes first; it is the newest
       and so the selected one while no version is pinned. */
    if (strcmp(v.version, "1.10.0") != 0 || v.selected != 1) return "version 0 is not the selected 1.10.0";
    if (!p->version_get(p->user_data, package, 1, &v)) return "version 1 not filled";
    if (strcmp(v.version, "1.9.0") != 0 || v.selected != 0) return "version 1 is not an unselected 1.9.0";
    /* Index 2 is one past the end and must be answered with 0. */
    if (p->version_get(p->user_data, package, 2, &v) != 0) return "version 2 filled";
    if (p->package_count(p->user_data) != 1 || !p->package_get(p->user_data, 0, &pkg))
        return "package not listed";
    if (strcmp(pkg.id, package) != 0 || strcmp(pkg.version, "1.10.0") != 0) return "package is not 1.10.0";
    return NULL;
}

/* Needs a store whose one package is pinned to a version that is not there. The id still counts,
   but no record can be read for it. */
const char* provider_c_pinned_missing(const DoderoLauncherCModProvider* p) {
    DoderoLauncherCModPackage pkg;
    /* The pattern makes a write visible: if package_get touches the id before it gives up, the
       first byte is no longer 0x5A. */
    memset(&pkg, 0x5A, sizeof pkg);
    if (p->package_count(p->user_data) != 1) return "the id is not counted";
    if (p->package_get(p->user_data, 0, &pkg) != 0)
        return "package_get answered for a missing pinned version";
    if (pkg.id[0] != 0x5A) return "the record was touched";
    if (p->feature_count(p->user_data) != 0) return "features listed without a selected package";
    return NULL;
}

/* A refused edit still counts as an edit: it sets the error text, raises the revision and drops
   the prepared plan. The commit comes first because it is what makes a plan that can be dropped. */
const char* provider_c_refused_edit(const DoderoLauncherCModProvider* p) {
    uint64_t before;
    if (!p->commit(p->user_data, NULL)) return "commit failed";
    if (!p->async_commit || !p->plan_ready(p->user_data, NULL)) return "no prepared plan after the commit";
    /* Read after the commit, so that growth seen later comes from the select call alone. */
    before = p->revision(p->user_data);
    if (p->select(p->user_data, "pkg", "7.7.7") != 0) return "an absent version was selected";
    if (p->error(p->user_data)[0] == '\0') return "no error text for the refused edit";
    if (p->revision(p->user_data) <= before) return "the revision did not grow";
    if (p->plan_ready(p->user_data, NULL) != 0) return "the prepared plan survived the edit";
    return NULL;
}

/* Counts its calls through the user pointer and returns 0, which asks the provider to stop. */
static int cancel_at_once(void* user, float fraction, const char* text) {
    (void)fraction;
    (void)text;
    ++*(int*)user;
    return 0;
}

const char* provider_c_cancelled_commit(const DoderoLauncherCModProvider* p) {
    int calls = 0;
    if (p->commit_with_progress(p->user_data, NULL, cancel_at_once, &calls) != 0) return "commit went on";
    /* Exactly one call means that the provider does not ask again once it has been told to stop. */
    if (calls != 1) return "the callback was not asked exactly once";
    if (strcmp(p->error(p->user_data), "Preparation canceled.") != 0)
        return "error is not Preparation canceled.";
    return NULL;
}

/* Needs an archive holding version 2.0.0 of "pkg". If the install fails, the provider's own error
   text is returned as the reason. The version is searched for, so its place in the list does not
   matter. */
const char* provider_c_install(const DoderoLauncherCModProvider* p, const char* archive) {
    DoderoLauncherCModVersion v;
    int i, n;
    if (!p->install(p->user_data, archive)) return p->error(p->user_data);
    n = p->version_count(p->user_data, "pkg");
    for (i = 0; i < n; ++i) {
        if (p->version_get(p->user_data, "pkg", i, &v) && strcmp(v.version, "2.0.0") == 0)
            return v.selected ? NULL : "the installed version is not selected";
    }
    return "the installed version is not listed";
}
