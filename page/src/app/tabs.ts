// The results screen's tabs, in their order.
export type Tab = 'days' | 'duplicates' | 'badshot' | 'addFolders' | 'stats';
export const TABS: readonly Tab[] = ['days', 'duplicates', 'badshot', 'addFolders', 'stats'];
