// The once-only program end and the runtime's shut-down order.
#pragma once

// Never returns on its first call (exit status 0); returns at once on later calls.
void EndProgram();
// The same with another exit status: a start that leaves nothing to run.
void EndProgramWithStatus(int status);
// The END built-in: error code 0, error line = current line, then EndProgram.
void EndProgramCleanly();
// Releases the runtime in its fixed order; safe when start-up did not complete.
void ShutdownRuntime();

// Each subsystem hands the program end its release step when it creates what the
// step releases. The steps run in this order, after "Shut down OST".
enum ShutdownStep {
  kShutdownMusic,
  kShutdownFileChannels,
  kShutdownNetwork,
  kShutdownInputGrab,
  kShutdownInput,
  kShutdownSoundSlots,
  kShutdownAudio,
  kShutdownGraphicsDevice,
  kShutdown3DEngine,
  kShutdownResolvers,
  kShutdownStepCount
};
typedef void (*ShutdownFn)();
void SetShutdownStep(ShutdownStep step, ShutdownFn fn);
// Shut-down past the quit callback runs only while a graphics device exists.
void SetGraphicsDeviceCheck(bool (*exists)());

// Test seam: true once EndProgram has started.
bool ProgramEndStarted();
