// The in-process locator and its services object: activation, the
// namespaces a connection accepts, DeleteClass with its status codes. The
// 95 family keeps the management service out of these tests.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/com_inproc.h"
#include "winsys/machine.h"
#include "winsys/wbem.h"
#include "winsys/wmi_repository.h"

namespace {

using namespace winsys;
using namespace winsys::wmi;
using com::ComPtr;

// Ties the apartment to a block. Declare it before any ComPtr in a test: locals are destroyed in
// reverse order, so the interfaces are then released while the apartment still exists.
class ApartmentScope {
 public:
  ApartmentScope() { EXPECT_EQ(com::initializeApartment(), com::S_OK); }
  ~ApartmentScope() { com::uninitializeApartment(); }
};

class LocatorTest : public ::testing::Test {
 protected:
  // Writes the classes straight into the repository, without a connection, so the tests do not
  // depend on the code they check. One class name is the beginning of the other, which exposes a
  // deletion that matches too much.
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::Win98);
    ASSERT_TRUE(machine_);
    HRESULT status = WBEM_E_FAILED;
    auto repository = Repository::open(*machine_, &status);
    ASSERT_TRUE(repository);
    ASSERT_EQ(repository->putClasses("root\\cimv2", {{"Quo_NetworkAdapter", "", {}, {}},
                                                     {"Quo_NetworkAdapterTeam", "", {}, {}}}),
              WBEM_S_NO_ERROR);
  }

  // Needs an apartment on the calling thread. Without one the expectation fails and the returned
  // pointer is empty.
  ComPtr<IWbemLocator> locator() {
    ComPtr<IWbemLocator> locator;
    EXPECT_EQ(com::createInProcessInstance(*machine_, CLSID_WbemLocator, IID_IWbemLocator, locator.putVoid()),
              com::S_OK);
    return locator;
  }

  // Opens the repository anew for each question, so it sees what was stored and not what a
  // services object may hold. A repository that cannot be opened also counts as false.
  bool classExists(const char* name) {
    HRESULT status = WBEM_E_FAILED;
    auto repository = Repository::open(*machine_, &status);
    ClassDeclaration decl;
    return repository && repository->getClass("root\\cimv2", name, &decl) == WBEM_S_NO_ERROR;
  }

  // Declared before machine_, so the machine is destroyed before the folder it was created in.
  halvane::test::TempDir temp_{"wmiloc"};
  std::unique_ptr<Machine> machine_;
};

TEST_F(LocatorTest, ActivationNeedsAnApartmentAKnownClassAndAnInterfaceItHas) {
  // A non-null start value, so the null check after the failed call proves that the output is
  // cleared.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(com::createInProcessInstance(*machine_, CLSID_WbemLocator, IID_IWbemLocator, &object),
            com::CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  // Entered only now, because the first call has to run without an apartment.
  ApartmentScope apartment;
  // An interface id passed as the class id serves as a class nobody registered.
  EXPECT_EQ(com::createInProcessInstance(*machine_, IID_IWbemLocator, IID_IWbemLocator, &object),
            com::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(com::createInProcessInstance(*machine_, CLSID_WbemLocator, IID_IWbemServices, &object),
            com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(com::createInProcessInstance(*machine_, CLSID_WbemLocator, IID_IWbemLocator, nullptr), com::E_POINTER);
  // Asks for the base interface first and reaches the locator through QueryInterface, the other
  // way to get it.
  ComPtr<com::IUnknown> unknown;
  EXPECT_EQ(com::createInProcessInstance(*machine_, CLSID_WbemLocator, com::IID_IUnknown, unknown.putVoid()),
            com::S_OK);
  ComPtr<IWbemLocator> asLocator;
  EXPECT_EQ(unknown->QueryInterface(IID_IWbemLocator, asLocator.putVoid()), com::S_OK);
  EXPECT_TRUE(asLocator);
}

TEST_F(LocatorTest, ConnectServerTakesLocalNamespacesOnly) {
  ApartmentScope apartment;
  auto loc = locator();
  ASSERT_TRUE(loc);
  struct Case {
    const char16_t* resource;
    HRESULT expected;
  };
  // Case and slash direction do not matter, and a dot or localhost as server means this machine.
  // An empty path is a wrong namespace, a null one a wrong parameter, and another host a transport
  // failure.
  const Case cases[] = {
      {u"root\\cimv2", WBEM_S_NO_ERROR},
      {u"ROOT\\CIMV2", WBEM_S_NO_ERROR},
      {u"\\\\.\\root\\cimv2", WBEM_S_NO_ERROR},
      {u"//./root/cimv2", WBEM_S_NO_ERROR},
      {u"\\\\localhost\\root", WBEM_S_NO_ERROR},
      {u"root\\nowhere", WBEM_E_INVALID_NAMESPACE},
      {u"", WBEM_E_INVALID_NAMESPACE},
      {u"\\\\.", WBEM_E_INVALID_NAMESPACE},
      {u"\\\\otherhost\\root\\cimv2", WBEM_E_TRANSPORT_FAILURE},
      {nullptr, WBEM_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    ComPtr<IWbemServices> services;
    EXPECT_EQ(loc->ConnectServer(c.resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put()),
              c.expected)
        << (c.resource ? std::string(c.resource, c.resource + std::char_traits<char16_t>::length(c.resource)) : "null");
    // The output must be set exactly when the call succeeds, so callers never get an object along
    // with an error.
    EXPECT_EQ(static_cast<bool>(services), c.expected == WBEM_S_NO_ERROR);
  }
  EXPECT_EQ(loc->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
            WBEM_E_INVALID_PARAMETER);
}

TEST_F(LocatorTest, DeleteClassRemovesTheClassForEveryoneAndReportsAMissingOne) {
  ApartmentScope apartment;
  auto loc = locator();
  ComPtr<IWbemServices> services;
  ASSERT_EQ(loc->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put()),
            WBEM_S_NO_ERROR);
  EXPECT_EQ(services->DeleteClass(u"Quo_NetworkAdapter", 0, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_FALSE(classExists("Quo_NetworkAdapter"));
  EXPECT_TRUE(classExists("Quo_NetworkAdapterTeam"));
  // The same call a second time: the class is gone, and that is reported as an error, not as
  // success.
  EXPECT_EQ(services->DeleteClass(u"Quo_NetworkAdapter", 0, nullptr, nullptr), WBEM_E_NOT_FOUND);
  EXPECT_EQ(services->DeleteClass(u"", 0, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(services->DeleteClass(nullptr, 0, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  // An unpaired surrogate makes the name invalid. It must not be dropped, since the rest is the
  // name of a class that exists, and the last check shows that class is still there.
  EXPECT_EQ(services->DeleteClass(u"Quo_NetworkAdapterTeam\xD800", 0, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  EXPECT_TRUE(classExists("Quo_NetworkAdapterTeam"));
}

TEST_F(LocatorTest, TheServicesObjectOutlivesItsLocator) {
  ApartmentScope apartment;
  ComPtr<IWbemServices> services;
  {
    // The locator is released at the end of this block, before the services object is used.
    auto loc = locator();
    ASSERT_EQ(loc->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put()),
              WBEM_S_NO_ERROR);
  }
  EXPECT_EQ(services->DeleteClass(u"Quo_NetworkAdapterTeam", 0, nullptr, nullptr), WBEM_S_NO_ERROR);
  EXPECT_FALSE(classExists("Quo_NetworkAdapterTeam"));
}

}  // namespace
