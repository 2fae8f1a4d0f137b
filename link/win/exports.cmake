# Win32 exports: the definition file gives the ordinals and the decorated
# name of EMBUDP_PREREAD.
target_sources(vexlink PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/vexlink.def)
# The host loads the library as vexlink.dll, without the toolchain's "lib".
set_target_properties(vexlink PROPERTIES PREFIX "")
