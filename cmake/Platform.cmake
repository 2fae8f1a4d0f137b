# Chooses the backend folder of every seam: the core never asks which system
# it runs on, the build picks unix/ or win/ files instead.
if(WIN32)
  set(VEX_BACKEND win)
else()
  set(VEX_BACKEND unix)
endif()
