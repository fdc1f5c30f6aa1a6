// Types of the shared records, so that the Vitest tests can build theirs from the same makers.
import type { DayEntry, Photo, ScanResult } from '../../src/commands';

export function photo(name: string, fields?: Partial<Photo>): Photo;
export function sampleView(): ScanResult;
export const sampleDays: DayEntry[];
export function scanAnswers(view?: ScanResult, extra?: Record<string, unknown>): Record<string, unknown>;
