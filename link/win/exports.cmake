# Win32 exports: the definition file gives the ordinals and the decorated
# name of EMBUDP_PREREAD.
target_sources(vexlink PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/vexlink.def)
