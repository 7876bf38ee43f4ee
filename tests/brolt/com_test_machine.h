// A fresh machine per test, made the process's machine through
// WINSYS_MACHINE, with helpers to register the control service's class.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "winsys/machine.h"
#include "winsys/registry.h"

namespace brolt_test {

class ComTestMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  winsys::Machine& machine() { return *machine_; }
  winsys::Registry& registry() { return machine_->registry(); }
  // Writes a value under HKEY_CLASSES_ROOT\<key>, creating the key.
  void setString(const std::string& key, const std::string& name, const std::string& value);
  void setRaw(const std::string& key, const std::string& name, std::uint32_t type, const std::string& data);
  // HKCR\CLSID\{69770600-...}\LocalServer32 = command.
  void registerServer(const std::string& command);
  static void writeExecutable(const std::filesystem::path& file, const std::string& body = "#!/bin/sh\nexit 0\n");

 private:
  std::filesystem::path dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::optional<std::string> oldMachineVariable_;
};

}  // namespace brolt_test
