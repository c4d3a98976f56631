#pragma once
// The base of every importer instance. The host stores an instance's address in its records;
// the entry destroys an instance through the virtual destructor.
#include "host/records.h"

template <class Importer>
class ZtImportModule {
 public:
  ZtImportModule() = default;
  virtual ~ZtImportModule() = default;
  ZtImportModule(const ZtImportModule&) = delete;
  ZtImportModule& operator=(const ZtImportModule&) = delete;

  // Keeps the host parameter record the instance was created with.
  virtual void SetHostRecord(host::HostParams* hostParams) { hostRecord = hostParams; }

 protected:
  host::HostParams* hostRecord = nullptr;
};
