/*
 * Finds the host's suite broker and uses it to fetch or give back the four suites of an importer
 * instance. Both directions look the broker up afresh and do nothing without one. The name and
 * version pairs must match between them, since a suite is returned by name and not by pointer.
 */
#include "host/suites.h"

namespace host {

namespace {

template <class Suite>
void Obtain(SuiteBroker& broker, const SuiteName& name, const Suite*& suite) {
  // Seeded with the current reference, so a broker that leaves the place untouched also leaves the
  // reference as it was. The pointer alone decides the outcome; the status is not looked at.
  if (broker.ObtainSuite == nullptr) return;
  const void* obtained = suite;
  broker.ObtainSuite(name.name, name.version, &obtained);
  suite = static_cast<const Suite*>(obtained);
}

// A null reference means the suite was not obtained, so there is nothing to give back.
void Return(SuiteBroker& broker, const SuiteName& name, const void* suite) {
  if (suite != nullptr && broker.ReturnSuite != nullptr) broker.ReturnSuite(name.name, name.version);
}

}  // namespace

SuiteBroker* FindSuiteBroker(const HostParams* host) {
  if (host == nullptr) return nullptr;
  const HostSuitesRecord* suites = host->suites;
  if (suites == nullptr) return nullptr;
  const UtilityRecord* utility = suites->utility;
  if (utility == nullptr) return nullptr;
  // Copied out of the packed record first, then tested and called through the local copy.
  SuiteBroker* (*getSuiteBroker)() = utility->getSuiteBroker;
  return getSuiteBroker != nullptr ? getSuiteBroker() : nullptr;
}

void ObtainSuites(const HostParams* host, HostSuites& suites) {
  SuiteBroker* broker = FindSuiteBroker(host);
  if (broker == nullptr) return;
  Obtain(*broker, kTimeSuiteName, suites.time);
  Obtain(*broker, kZPixCacheSuiteName, suites.zpixCache);
  Obtain(*broker, kZPixCreator2SuiteName, suites.zpixCreator);
  Obtain(*broker, kZPixSuiteName, suites.zpix);
}

void ReturnSuites(const HostParams* host, const HostSuites& suites) {
  SuiteBroker* broker = FindSuiteBroker(host);
  if (broker == nullptr) return;
  Return(*broker, kTimeSuiteName, suites.time);
  Return(*broker, kZPixCacheSuiteName, suites.zpixCache);
  Return(*broker, kZPixCreator2SuiteName, suites.zpixCreator);
  Return(*broker, kZPixSuiteName, suites.zpix);
}

}  // namespace host
