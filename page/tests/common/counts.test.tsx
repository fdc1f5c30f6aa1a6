// Every count the page shows beside its texts is written as the language writes numbers: in German
// "12.345", never "12345" under a text that groups its digits.
import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';

import type { ScanResult } from '../../src/commands';
import { Header } from '../../src/app/Header';
import { ResultsScreen } from '../../src/app/ResultsScreen';
import { change_language } from '../../src/common/i18n';
import { BadShotTab } from '../../src/review/BadShotTab';
import { BarList } from '../../src/review/BarList';
import { CompareView } from '../../src/review/CompareView';
import { PhotoViewer } from '../../src/review/PhotoViewer';
import { photo } from '../browser/fixtures.mjs';
import { mount } from '../support/mount';

beforeEach(() => change_language('de'));
afterEach(() => act(() => change_language('en')));

const none = () => {};
const many = (n: number, fields = {}) => Array.from({ length: n }, (_, i) => photo(`p${i}.jpg`, fields));
const view = (photos = many(2)): ScanResult => ({ photos, groups: [], reclaimable_bytes: 0, total_files: photos.length });

// [where, what is drawn, the element that holds the count, the text expected there]
const table: [string, () => ReturnType<typeof mount>, string, string][] = [
  [
    'the trash count in the header',
    () => mount(<Header screen="results" trashCount={12345} canSend onTrashLink={none} onSend={none} onSettings={none} />),
    '.trash-link .count',
    '12.345',
  ],
  [
    'the tab counts',
    () =>
      mount(
        <ResultsScreen
          view={view()}
          tab="days"
          counts={{ days: 1234, groups: 23456, badShots: 3456 }}
          skipped={0}
          skippedBytes={0}
          downloadProgress={null}
          stalled={null}
          unanalysed={[]}
          error={null}
          selectedDays={0}
          onTab={none}
          onBack={none}
          onDownload={none}
          onClearDays={none}
        >
          {null}
        </ResultsScreen>,
      ),
    '.tab .count',
    '1.234 23.456 3.456',
  ],
  [
    'the download from cloud storage',
    () =>
      mount(
        <ResultsScreen
          view={view()}
          tab="days"
          counts={{ days: 0, groups: 0, badShots: 0 }}
          skipped={12345}
          skippedBytes={0}
          downloadProgress={{ done: 1234, total: 12345 }}
          stalled={null}
          unanalysed={[]}
          error={null}
          selectedDays={0}
          onTab={none}
          onBack={none}
          onDownload={none}
          onClearDays={none}
        >
          {null}
        </ResultsScreen>,
      ),
    '.notice .mono',
    '1.234 / 12.345',
  ],
  [
    'the Bad Shot filters',
    () =>
      mount(
        <BadShotTab
          view={view(many(1200, { bad_shot: { blur: 0.9 } }))}
          selected={[]}
          onToggle={none}
          onSelectAll={none}
          onClear={none}
          onTrashSelected={none}
          onExpand={none}
        />,
      ),
    '.badshot-count',
    '1.200 1.200 0 0 0',
  ],
  ['the Overview bars', () => mount(<BarList rows={[{ label: 'JPEG', value: 12345 }]} />), '.bar-value', '12.345'],
  [
    'the viewer counter',
    () => mount(<PhotoViewer photos={many(1500)} index={1233} onIndex={none} onClose={none} isKept={false} />),
    '.lightbox-counter',
    '1.234 / 1.500',
  ],
  [
    'the compare pages',
    () => {
      const photos = many(4004);
      return mount(<CompareView photos={photos} indices={photos.map((_, i) => i)} onClose={none} />);
    },
    '.compare-pages .mono',
    '1 / 1.001',
  ],
];

it.each(table)('%s', async (_, draw, css, expected) => {
  const { $$ } = draw();
  // What the drawing asked of the native side has had its answer.
  await act(async () => {});
  expect($$(css).map((e) => e.textContent).join(' ')).toBe(expected);
});
