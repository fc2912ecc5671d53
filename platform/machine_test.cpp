/*
 * Checks what the production machine answers, how a binding replaces it and gives way again, and
 * how the scripted machine plays a server. Interrupt services and expected results are mostly
 * written as plain numbers, so a changed constant in machine.h shows up here.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_machine.h"

namespace platform {
namespace {

TEST(ProductionMachineTest, RecordManagerIsResidentUnderDosFive) {
  Machine& machine = CurrentMachine();
  // A vector takes 4 bytes, so that of 0x7B stands at 0x7B * 4 = 0x01EC, offset word first,
  // segment word at 0x01EE.
  EXPECT_EQ(machine.ReadWord(0x0000, 0x01EC), 0x0033);
  EXPECT_NE(machine.ReadWord(0x0000, 0x01EE), 0x0000);

  Registers vector;
  // AH 0x35 asks for a vector, AL 0x7B says which.
  vector.ax = 0x357B;
  machine.Interrupt(kDosInterrupt, vector);
  EXPECT_EQ(vector.bx, 0x0033);
  EXPECT_EQ(vector.es, machine.ReadWord(0x0000, 0x01EE));

  Registers otherVector;
  otherVector.ax = 0x3521;
  machine.Interrupt(kDosInterrupt, otherVector);
  EXPECT_EQ(otherVector.bx, 0x0000);

  Registers version;
  version.ax = 0x3000;
  machine.Interrupt(kDosInterrupt, version);
  EXPECT_EQ(version.al(), 5);
  EXPECT_EQ(version.ah(), 0);
}

TEST(ProductionMachineTest, NoServerAnswersThePresenceQuery) {
  Registers query;
  query.ax = 0xAB00;
  CurrentMachine().Interrupt(kMultiplexInterrupt, query);
  EXPECT_NE(query.al(), 0x4D);
}

TEST(MachineBindingTest, BoundMachineServesUntilUnbound) {
  ScriptedMachineSetup setup;
  setup.recordManagerResident = false;
  ScriptedMachine machine(setup);
  {
    ScopedMachineBinding binding(machine);
    EXPECT_EQ(&CurrentMachine(), &machine);
    // With no resident record manager the word is 0, which tells this machine from the production
    // one with its 0x0033.
    EXPECT_EQ(CurrentMachine().ReadWord(0x0000, 0x01EC), 0x0000);
  }
  EXPECT_NE(&CurrentMachine(), &machine);
  EXPECT_EQ(CurrentMachine().ReadWord(0x0000, 0x01EC), 0x0033);
}

TEST(ScriptedMachineTest, ServerHandsOutItsIdentifierAndRefusesAsTold) {
  ScriptedMachineSetup setup;
  setup.serverPresent = true;
  setup.serverProcessId = 0x0102;
  setup.serverRefusals = 1;
  int served = 0;
  setup.recordManager = [&](const ScriptedRequest& request) {
    ++served;
    EXPECT_EQ(request.interruptNumber, kMultiplexInterrupt);
  };
  ScriptedMachine machine(setup);

  Registers query;
  query.ax = 0xAB00;
  machine.Interrupt(kMultiplexInterrupt, query);
  EXPECT_EQ(query.al(), 0x4D);

  Registers first;
  first.ax = 0xAB01;
  machine.Interrupt(kMultiplexInterrupt, first);
  // The single refusal is used up here, without the recordManager callback being run; the same
  // request then succeeds.
  EXPECT_NE(first.al(), 0);
  EXPECT_EQ(served, 0);

  Registers again;
  again.ax = 0xAB01;
  machine.Interrupt(kMultiplexInterrupt, again);
  EXPECT_EQ(again.al(), 0);
  EXPECT_EQ(again.bx, 0x0102);
  EXPECT_EQ(served, 1);

  // The query, the refused request and the served one are all recorded, so index 2 is the served
  // one.
  ASSERT_EQ(machine.interrupts().size(), 3u);
  EXPECT_EQ(machine.interrupts()[2].in.ax, 0xAB01);
  EXPECT_EQ(machine.interrupts()[2].out.bx, 0x0102);
}

TEST(ScriptedMachineTest, WithoutServerTheMultiplexQueryGoesUnanswered) {
  ScriptedMachine machine;
  Registers query;
  query.ax = 0xAB00;
  machine.Interrupt(kMultiplexInterrupt, query);
  EXPECT_EQ(query.ax, 0xAB00);
}

}  // namespace
}  // namespace platform
