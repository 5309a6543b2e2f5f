# What an installation holds: the programs in bin/, the shared libraries in
# lib/ (programs find them through their RPATH), the desktop entry and icon.
set(station_programs transmittertool hartctl transmitter-sim device-sim gpibctl stationreg)
set_target_properties(${station_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set_target_properties(stationcore stationui DaVadiDod72 ostrelgpib PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${station_programs} RUNTIME DESTINATION bin)
install(TARGETS stationcore stationui DaVadiDod72 LIBRARY DESTINATION lib)
# The stand-in GPIB driver is found like a brick: in the programs' folder.
install(TARGETS ostrelgpib LIBRARY DESTINATION bin)
# So is the EtherNet/IP scanner library, the brick's default "EIPC_DLL.DLL".
install(TARGETS ostreleipc LIBRARY DESTINATION bin)
# The brick and its language libraries sit beside the programs, where the loader looks.
set_target_properties(stationdevices PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
install(TARGETS stationdevices stationdevices_ERC stationdevices_GRC LIBRARY DESTINATION bin)
install(FILES resources/transmittertool.desktop DESTINATION share/applications)
install(FILES resources/transmittertool.svg DESTINATION share/icons/hicolor/scalable/apps)
