import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// The language is chosen before anything renders, so the first paint is already in it.
import './common/i18n';
import { App } from './app/App';
import './styles/index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
