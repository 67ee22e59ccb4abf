# Precompiled headers: the Qt, GoogleTest and standard headers that nearly every file of a
# library or of the tests parses. Parsing them is most of the compile time of a test file (a
# file of the player's tests spends about two thirds of it in the Qt and GoogleTest headers), so
# each family of targets parses them once: the family's first target builds the precompiled
# header and the others reuse it (GCC; with another compiler each target builds its own).
# VORN_PCH=OFF builds without them, as the unity build of ./vorn test does: compiled eight files
# at a time, the headers are parsed once per batch anyway, and loading a precompiled header of
# 100-200 MB (with the sanitizers) into every batch cost more than it saved.
option(VORN_PCH "Precompile the headers shared by most files of a library or of the tests" ON)

set(VORN_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <memory> <mutex>
  <optional> <string> <thread> <vector>)
set(VORN_PCH_QT_CORE <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString>
  <QStringList> <QUrl>)
set(VORN_PCH_QT_WIDGETS <QAction> <QApplication> <QMenu> <QMessageBox> <QTimer> <QWidget>)
set(VORN_PCH_QT_DBUS <QDBusConnection> <QDBusMessage>)
set(VORN_PCH_GTEST <gtest/gtest.h>)
set(VORN_PCH_QT_TEST <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# vorn_precompile_headers(target family header...): target uses the family's precompiled
# header, made from the headers given with the family's first target. The targets of a family
# must be of one kind (libraries or programs) and be compiled with the same macros of Qt's
# modules (QT_WIDGETS_LIB ...), which the headers test.
function(vorn_precompile_headers target family)
  if(NOT VORN_PCH)
    return()
  endif()
  get_property(holder GLOBAL PROPERTY VORN_PCH_HOLDER_${family})
  if(holder AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM ${holder})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(NOT holder)
      set_property(GLOBAL PROPERTY VORN_PCH_HOLDER_${family} ${target})
    endif()
  endif()
endfunction()

if(VORN_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # ccache can only cache files compiled with a precompiled header that carries no time stamp.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Xclang;-fno-pch-timestamp>")
endif()
