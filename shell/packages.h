#pragma once
// Run-time packages: a program record may name a shared library in the
// program's bpl/ folder that holds its form class. Loading the library runs
// its static registrations (TForm_class_registration), so its classes join
// the form registry; unloading removes them again.

#include <QString>

struct Tprogram_rec;

// The package file of a program: exe_path + "bpl/" + bpl_filename.
QString package_path(const Tprogram_rec& program);

// Loads the program's package unless it is loaded already. Raises
// std::runtime_error with "动态包文件路径无效：" + path when the file does
// not exist, and "加载动态包出错:" + path when it cannot be loaded.
void load_package(Tprogram_rec& program);

// Unloads the program's package when it is loaded; a failure is shown as
// "卸载动态包出错：", a line break and the error text, and the record is
// released all the same.
void unload_package(Tprogram_rec& program);
