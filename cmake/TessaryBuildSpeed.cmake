# Build time. The tree is large and CI may have two processors, so:
#   - programs link with lld when it is installed (scripts/setup installs
#     it): it links the whole runtime several times faster than ld.bfd;
#   - test and benchmark objects carry line tables only
#     (tessary_lean_debug_info in TessaryTargets.cmake).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TESSARY_HAVE_LLD)
if(TESSARY_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
