# The simulated transmitter's behaviour as a library of its own, so the
# simulator program and the tests share it. Standard library only.
add_library(transmitter_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TransmitterModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransmitterModelState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HartBytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Units.cpp
)
station_warnings(transmitter_model)
target_include_directories(transmitter_model PUBLIC ${CMAKE_SOURCE_DIR})
