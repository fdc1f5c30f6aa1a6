// The opening both window benchmarks share: the program over a library_bench state, quiet
// storage, long scripts allowed, the library scanned (its cache answers at once) and its results
// shown, once the regroup they make by themselves a moment after they show has passed.
import { QUIET_STORAGE, chooseFolders, openProgram, presetStorage, waitForResults } from '../tests/e2e/program.mjs';

export async function openLibraryResults(driverInfo, library) {
  const driver = await openProgram(driverInfo);
  await presetStorage(driver, QUIET_STORAGE);
  await driver.manage().setTimeouts({ script: 600000 });
  await chooseFolders(driver, [library]);
  await waitForResults(driver);
  await new Promise((ok) => setTimeout(ok, 3000));
  return driver;
}
